function expect_equal(got, want, what)
  % Fails the check with both values when got is not want (class included).
  if ~isequal(class(got), class(want)) || ~isequal(size(got), size(want)) || ~isequal(got, want)
    error('check:mismatch', '%s: got %s (%s), want %s (%s)', what, mat2str(got), class(got), ...
          mat2str(want), class(want));
  end
end
