function soak_memory_flat()
  % The resident memory of the Octave process stays flat over 10^4 calls
  % of each query: every answer is the caller's, nothing stays behind in
  % the module or the host.
  calls = {
    {'get_autoinheritance_info', 1};
    {'get_autoinheritance_info', 3};
    {'get_eml_resolved_functions_info', 'Taluvo', 3};
    {'sf_get_check_sum', 'chart', 3};
  };
  n = 10000;
  bound_kb = 2048;  % a lost answer costs 5 to 9 kB a call, 50 to 90 MB here
  for k = 1:rows(calls)
    args = calls{k};
    for i = 1:200
      a = Taluvo_sfun(args{:});
    end
    before = resident_kb();
    for i = 1:n
      a = Taluvo_sfun(args{:});
    end
    growth = resident_kb() - before;
    printf('%s %s: %d kB over %d calls\n', args{1}, num2str(args{end}), growth, n);
    if growth > bound_kb
      error('check:memory', '%s: resident memory grew by %d kB over %d calls', args{1}, growth, n);
    end
  end
end

function kb = resident_kb()
  status = fileread('/proc/self/status');
  kb = str2double(regexp(status, 'VmRSS:\s*(\d+)', 'tokens', 'once'){1});
end
