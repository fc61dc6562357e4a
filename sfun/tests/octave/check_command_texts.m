function check_command_texts()
  % Command words, check-sum selectors and the machine name are read as far
  % as they fit the module's buffer and compared up to their first NUL: a
  % text longer than the buffer is answered when a NUL right after the
  % word ends it, refused otherwise. Octave writes nothing into a buffer
  % the text does not fit, so these answers come from the module's own
  % reading.
  tail = repmat('j', 1, 200);
  nul = char(0);
  overall = [769471202 1154162354 256231988 4046688383];
  machine = [378707225 1676225198 2862020102 3524890097];
  chart2 = [2034503826 1884590308 2329934994 1358147898];
  resolved = 'get_eml_resolved_functions_info';
  null_guard = Taluvo_sfun(resolved, 'Taluvo', 1);
  ports = Taluvo_sfun('get_autoinheritance_info', 1);
  % arguments, expected answer ({} for a refused call)
  cases = {
    % command word (20 bytes)
    {['sf_get_check_sum' nul 'jjjjjjjjjj']}, overall;
    {['sf_get_check_sum' nul tail]}, overall;
    {['sf_get_check_sum' nul 'j']}, overall;
    {['sf_get_check_sumjj' nul]}, {};
    {['sf_get_check_sum' tail]}, {};
    % selector (20 bytes)
    {'sf_get_check_sum', ['machine' nul tail]}, machine;
    {'sf_get_check_sum', ['chart' nul tail], 2}, chart2;
    {'sf_get_check_sum', ['machine' tail]}, {};
    {'sf_get_check_sum', ['chart' tail], 2}, {};
    % command words of 32 and 64 bytes
    {['get_autoinheritance_info' nul tail], 1}, ports;
    {['get_autoinheritance_info' tail], 1}, {};
    {[resolved nul tail], 'Taluvo', 1}, null_guard;
    {[resolved tail], 'Taluvo', 1}, {};
    % machine name (128 bytes)
    {resolved, ['Taluvo' nul tail], 1}, null_guard;
    {resolved, ['Taluvo' nul 'x'], 1}, null_guard;
    {resolved, ['Taluvo' tail], 1}, {};
  };
  for k = 1:rows(cases)
    args = cases{k, 1};
    want = cases{k, 2};
    if iscell(want)
      expect_refused(args, sprintf('case %d', k));
    else
      try
        got = Taluvo_sfun(args{:});
      catch err
        error('check:refused', 'case %d: %s', k, err.message);
      end
      expect_equal(got, want, sprintf('case %d', k));
    end
  end
  % unlock (20 bytes) answers nothing
  Taluvo_sfun(['sf_mex_unlock' nul tail]);
  expect_refused({['sf_mex_unlock' tail]}, 'long unlock');
  printf('%d long and NUL-holding command texts as given\n', rows(cases) + 2);
end

function expect_refused(args, what)
  try
    Taluvo_sfun(args{:});
  catch err
    if isempty(regexp(err.message, 'Unsuccessful command\.$', 'once'))
      error('check:message', '%s: %s', what, err.message);
    end
    return;
  end
  error('check:claimed', '%s was answered', what);
end
