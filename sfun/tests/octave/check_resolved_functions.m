function check_resolved_functions()
  % The resolved-functions struct arrays of the charts.
  lib = '[I]$matlabroot$/toolbox/eml/lib/matlab/';
  fields = {'context', 'name', 'dominantType', 'resolved', 'fileLength', 'fileTime1', 'fileTime2'};
  for c = 1:2
    r = Taluvo_sfun('get_eml_resolved_functions_info', 'Taluvo', c);
    expect_equal(size(r), [1 1], 'null guard rows');
    expect_equal(fieldnames(r)', fields, 'fields');
    expect_equal(r.context, char(zeros(1, 0)), 'empty context');
    expect_equal(r.name, 'ne', 'name');
    expect_equal(r.dominantType, 'double', 'dominantType');
    expect_equal(r.resolved, '[B]ne', 'resolved');
    expect_equal(r.fileLength, uint32(0), 'fileLength');
  end
  r = Taluvo_sfun('get_eml_resolved_functions_info', 'Taluvo', 3);
  expect_equal(size(r), [36 1], 'rows');
  expect_equal(fieldnames(r)', fields, 'fields');
  names = {'mpower', 'nargin', 'gt', 'isa', 'isinteger', 'isscalar', 'ndims', 'eq', 'size', 'power', ...
           'eml_scalar_eg', 'false', 'logical', 'isstruct', 'class', 'cast', 'ge', 'ischar', 'double', ...
           'plus', 'isreal', 'eml_scalexp_alloc', 'minus', 'not', 'lt', 'eml_scalar_floor', 'ne', ...
           'eml_error', 'strcmp', 'sqrt', 'eml_scalar_sqrt', 'mrdivide', 'rdivide', 'isempty', ...
           'eml_warning', 'eml_div'};
  expect_equal({r.name}, names, 'names in order');
  expect_equal(r(1).context, char(zeros(1, 0)), 'row 1 context');
  expect_equal(r(1).dominantType, 'double', 'row 1 dominantType');
  expect_equal(r(1).resolved, [lib 'ops/mpower.m'], 'row 1 resolved');
  expect_equal(r(1).fileLength, uint32(3623), 'row 1 fileLength');
  expect_equal(r(1).fileTime1, uint32(1227613402), 'row 1 fileTime1');
  expect_equal(r(1).fileTime2, uint32(0), 'row 1 fileTime2');
  expect_equal(r(2).dominantType, char(zeros(1, 0)), 'row 2 dominantType');
  expect_equal(r(12).context, [lib 'eml/eml_scalar_eg.m/any_enums'], 'row 12 context');
  expect_equal([r([30 32 36]).fileLength], uint32([572 771 4269]), 'fixed lengths');
  expect_equal([r([30 32 36]).fileTime1], uint32([1203448046 1219752936 1227613386]), 'fixed times');
  for k = 1:36
    if strncmp(r(k).resolved, '[B]', 3)
      expect_equal([r(k).fileLength r(k).fileTime1 r(k).fileTime2], uint32([0 0 0]), sprintf('row %d', k));
    else
      if ~strncmp(r(k).resolved, lib, numel(lib)) || r(k).fileLength == 0 || r(k).fileTime1 == 0
        error('check:row', 'row %d: %s', k, r(k).resolved);
      end
      expect_equal(r(k).fileTime2, uint32(0), sprintf('row %d fileTime2', k));
    end
  end
  expect_equal(Taluvo_sfun('get_eml_resolved_functions_info', 'Taluvo', 5), zeros(0, 0), 'chart 5');
  printf('resolved functions of charts 1 to 3 as given\n');
end
