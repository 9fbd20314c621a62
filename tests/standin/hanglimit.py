"""How long the stand-in's tests wait for what must happen before they call the wait a hang: far
beyond what any step takes on a loaded two-core machine, since the limit only ends a test that would
otherwise never finish."""

HANG_SECONDS = 120
