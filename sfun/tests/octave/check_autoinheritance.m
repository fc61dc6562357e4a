function check_autoinheritance()
  % The port types of the three charts and the answer for no chart.
  expect_equal(Taluvo_sfun('get_autoinheritance_info', 4), zeros(0, 0), 'chart 4');
  sums = {[2421801854; 978120398; 581187884; 386915400], [2421801854; 978120398; 581187884; 386915400], ...
          [1396530739; 2493948443; 851280406; 3564566884]};
  sizes = {{[1 1]}, {[1 1]}, {[3 1], [1 1], [1 1]}};
  for c = 1:3
    a = Taluvo_sfun('get_autoinheritance_info', c);
    expect_equal(fieldnames(a)', {'checksum', 'inputs', 'parameters', 'outputs'}, 'fields');
    expect_equal(a.checksum, sums{c}, sprintf('chart %d checksum', c));
    expect_equal(size(a.inputs), [1 numel(sizes{c})], 'inputs');
    expect_equal(fieldnames(a.inputs)', {'size', 'type', 'complexity'}, 'port fields');
    for p = 1:numel(sizes{c})
      expect_equal(a.inputs(p).size, sizes{c}{p}, sprintf('chart %d input %d size', c, p));
      expect_equal(a.inputs(p).type.base, 10, 'base');
      expect_equal(a.inputs(p).type.fixpt, zeros(0, 0), 'fixpt');
      expect_equal(a.inputs(p).complexity, 0, 'complexity');
    end
    expect_equal(fieldnames(a.inputs(1).type)', {'base', 'fixpt'}, 'type fields');
    expect_equal(a.parameters, zeros(0, 0), 'parameters');
    expect_equal(size(a.outputs), [1 1], 'outputs');
    expect_equal(a.outputs.size, [1 1], 'output size');
    expect_equal(a.outputs.type.base, 10, 'output base');
  end
  printf('auto-inheritance of charts 1 to 3 as given\n');
end
