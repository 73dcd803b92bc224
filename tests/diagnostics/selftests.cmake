# The self-test runs of the program that are built, each a ctest entry.
zm_add_selftest(--filesafetest)
zm_add_selftest(--savetest)
zm_add_selftest(--vramledgertest)
zm_add_selftest(--framealerttest)
zm_add_selftest(--sharetear)
zm_add_selftest(--xadaptertest)
zm_add_selftest(--culltest)
zm_add_selftest(--phasetest)
zm_add_selftest(--gputest)
# The phase lock measures real frame timing: it runs alone so that other tests cannot starve it.
set_tests_properties(selftest.phasetest PROPERTIES RUN_SERIAL TRUE)
