function check_errors()
  % Unclaimed calls end with "Unsuccessful command."; unlock and the
  % debugger interface are claimed.
  bad = {
    {}, {7}, {'no_such_command'}, {'sf_get_check_sum', 'Machine'}, {'sf_get_check_sum', 'chart'}, ...
    {'sf_get_check_sum', 'chart', 1, 2}, {'get_autoinheritance_info'}, ...
    {'get_eml_resolved_functions_info', 'Taluvo'}, {'get_eml_resolved_functions_info', 'Other', 1}
  };
  for k = 1:numel(bad)
    args = bad{k};
    try
      x = Taluvo_sfun(args{:});
      error('check:claimed', 'call %d was answered', k);
    catch err
      if isempty(regexp(err.message, 'Unsuccessful command\.$', 'once'))
        error('check:message', 'call %d: %s', k, err.message);
      end
    end
  end
  Taluvo_sfun('sf_mex_unlock');
  Taluvo_sfun('sf_mex_unlock');
  Taluvo_sfun('sf_debug_api', 'status');
  printf('%d unclaimed calls refused; unlock and debugger calls claimed\n', numel(bad));
end
