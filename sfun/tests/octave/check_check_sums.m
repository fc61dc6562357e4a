function check_check_sums()
  % Every check sum the S-function gives, as a 1x4 double row.
  overall = [769471202 1154162354 256231988 4046688383];
  cases = {
    {'sf_get_check_sum'}, overall;
    {'sf_get_check_sum', 5}, overall;
    {'sf_get_check_sum', 'machine'}, [378707225 1676225198 2862020102 3524890097];
    {'sf_get_check_sum', 'exportedFcn'}, [0 0 0 0];
    {'sf_get_check_sum', 'makefile'}, [86694780 2926806650 311493607 2854056457];
    {'sf_get_check_sum', 'target'}, [3901255494 3502312195 312011709 2399046860];
    {'sf_get_check_sum', 'chart', 1}, [2613904349 4233552433 2393170779 1838337537];
    {'sf_get_check_sum', 'chart', 2}, [2034503826 1884590308 2329934994 1358147898];
    {'sf_get_check_sum', 'chart', 3}, [2795379582 3935561618 63683262 2169583684];
    {'sf_get_check_sum', 'chart', 2.9}, [2034503826 1884590308 2329934994 1358147898];
    {'sf_get_check_sum', 'chart', 0}, [0 0 0 0];
    {'sf_get_check_sum', 'chart', 7}, [0 0 0 0];
    {'sf_get_check_sum', 'chart', -1}, [0 0 0 0];
    {'sf_get_check_sum', 'chart', NaN}, [0 0 0 0];
  };
  for k = 1:rows(cases)
    args = cases{k, 1};
    got = Taluvo_sfun(args{:});
    expect_equal(got, cases{k, 2}, sprintf('case %d', k));
  end
  printf('%d check sums as given\n', rows(cases));
end
