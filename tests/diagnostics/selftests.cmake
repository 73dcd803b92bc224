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
# The load generator at its shortest and lightest: 1 s at 1 % duty, weight 100.
zm_add_selftest(--gpuburn ARGS 1 1 100)
# The phase lock measures real frame timing: it runs alone so that other tests cannot starve it.
# A software rasteriser's worker threads wait on each other at every change of render target,
# and on a shared machine those waits now and then cost more than a quarter of a frame; the
# small frames of this run are rasterised on the render thread itself, so the measured phase is
# the engine's.
set_tests_properties(selftest.phasetest PROPERTIES RUN_SERIAL TRUE
  ENVIRONMENT_MODIFICATION "LP_NUM_THREADS=set:0")
zm_add_selftest(--swstest)
zm_add_selftest(--decodesizetest)
zm_add_selftest(--stillframetest)
zm_add_selftest(--conformtest)
zm_add_selftest(--colortest)
zm_add_selftest(--decthreadtest)
zm_add_selftest(--looptest)
zm_add_selftest(--seamlooptest)
zm_add_selftest(--reversetest)
zm_add_selftest(--delaytest)
# The measuring runs read a file: a short clip made by the ffmpeg program before them.
add_test(NAME selftest.mediaclip COMMAND ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=320x180:rate=25:duration=2 -c:v libx264 -pix_fmt yuv420p -g 25 -y ${CMAKE_CURRENT_BINARY_DIR}/selftest-clip.mov)
set_tests_properties(selftest.mediaclip PROPERTIES FIXTURES_SETUP zm_selftest_clip)
zm_add_selftest(--seamtest ARGS ${CMAKE_CURRENT_BINARY_DIR}/selftest-clip.mov 5)
zm_add_selftest(--decperf ARGS ${CMAKE_CURRENT_BINARY_DIR}/selftest-clip.mov)
set_tests_properties(selftest.seamtest selftest.decperf PROPERTIES FIXTURES_REQUIRED zm_selftest_clip)
# Real-time playback runs pace themselves by the wall clock: they run alone so that other tests
# cannot starve their decoders.
set_tests_properties(selftest.looptest selftest.seamlooptest selftest.reversetest PROPERTIES RUN_SERIAL TRUE)
zm_add_selftest(--parktest ARGS ${CMAKE_CURRENT_BINARY_DIR}/selftest-clip.mov)
zm_add_selftest(--selftest ARGS ${CMAKE_CURRENT_BINARY_DIR}/selftest-clip.mov --secs 5 --layers 2 --size 320x180)
set_tests_properties(selftest.parktest selftest.selftest PROPERTIES FIXTURES_REQUIRED zm_selftest_clip RUN_SERIAL TRUE)
zm_add_selftest(--blendtest)
zm_add_selftest(--slicetest)
zm_add_selftest(--disptest XVFB)
# The present bench fills the screen with its window: a small screen keeps its 500 frames of
# software rendering and X transfers to a few seconds.
zm_add_selftest(--xpresentbench XVFB)
set_tests_properties(selftest.xpresentbench PROPERTIES
  ENVIRONMENT_MODIFICATION "ZOMO_XVFB_SCREEN=set:640x360x24")
zm_add_selftest(--outcroptest)
# The output crop run measures the outputs' real frame rates: it runs alone.
set_tests_properties(selftest.outcroptest PROPERTIES RUN_SERIAL TRUE)
zm_add_selftest(--freezetest)
zm_add_selftest(--smallpvtest)
# A software GPU draws the 6000 x 2000 output of the freeze run slowly under parallel load.
set_tests_properties(selftest.freezetest PROPERTIES RUN_SERIAL TRUE)
zm_add_selftest(--livedarktest)
zm_add_selftest(--alphatest)
# The still run measures how often the program is redrawn while a noise effect moves on a 1080p
# composition: it runs alone, since a software rasteriser needs most of the machine for that, and
# not at all where such a rasteriser has fewer than four processors (26 of the 40 redraws it
# wants on two).
zm_add_selftest(--stilltest XVFB MIN_CORES 4 ARGS ${CMAKE_CURRENT_BINARY_DIR}/selftest-clip.mov)
set_tests_properties(selftest.stilltest PROPERTIES FIXTURES_REQUIRED zm_selftest_clip RUN_SERIAL TRUE)
zm_add_selftest(--msctest)
zm_add_selftest(--mtcouttest)
zm_add_selftest(--tctest)
# The OSC run sends from and to the machine's LAN address: inside a network namespace of its own.
zm_add_selftest(--osctest NETNS)
# Titles, text animation, house fonts, countdowns, the crew action page and lyric composition:
# drawn on the CPU, composed without a render thread.
zm_add_selftest(--texttest)
zm_add_selftest(--textanimtest)
zm_add_selftest(--fonttest)
zm_add_selftest(--countdowntest)
zm_add_selftest(--actiontest)
zm_add_selftest(--lyricscomposetest)
zm_add_selftest(--isftest)
zm_add_selftest(--isfpasstest)
zm_add_selftest(--isfknowtest)
zm_add_selftest(--isfcheck ARGS ${CMAKE_SOURCE_DIR}/KNOWLEDGE/ISF/colour-seeded-trails.fs)
zm_add_selftest(--uyvyscaletest)
zm_add_selftest(--hapconvtest)
zm_add_selftest(--liverectest)
# The live recording runs by the wall clock against real encoders: it runs alone.
set_tests_properties(selftest.liverectest PROPERTIES RUN_SERIAL TRUE)
zm_add_selftest(--splittest)
zm_add_selftest(--atlastest)
# The atlas run waits fixed times for its outputs to settle on large compositions: it runs alone.
set_tests_properties(selftest.atlastest PROPERTIES RUN_SERIAL TRUE)
zm_add_selftest(--fxboundstest)
zm_add_selftest(--composetest)
zm_add_selftest(--multyscreentest)
# The slice echo run also measures 40 full-HD frames per effect: it runs alone. Its GPU timing
# of 180 shader passes uses small pictures: at 3840 x 2160 a software GPU needs many minutes.
zm_add_selftest(--sliceechotest)
set_tests_properties(selftest.sliceechotest PROPERTIES RUN_SERIAL TRUE
  ENVIRONMENT_MODIFICATION "ZOMO_SLICEECHO_GPU_SIZE=set:640x360")
# The golden frames: compared with golden-frames.txt at the project root, and recorded afresh by
# a copy of the program in a scratch folder that must then compare green.
zm_add_selftest(--golden)
add_test(NAME selftest.golden-write COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:zomo>
  -DFOLDER=${CMAKE_CURRENT_BINARY_DIR}/golden-write -P ${CMAKE_CURRENT_SOURCE_DIR}/goldenwrite.cmake)
set_tests_properties(selftest.golden-write PROPERTIES ENVIRONMENT "ZOMO_GFX_VALIDATE=1")
# The phone remote run holds fixed loop-back ports: inside a network namespace of its own, so
# that runs side by side never meet.
zm_add_selftest(--remotetest NETNS)
zm_add_selftest(--proxytest)
# The bake run mixes the sound of a clip it is given: a short one with a tone, made first.
add_test(NAME selftest.bakeclip COMMAND ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=160x90:rate=25:duration=2.5 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2.5 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest -y ${CMAKE_CURRENT_BINARY_DIR}/selftest-bakeclip.mov)
set_tests_properties(selftest.bakeclip PROPERTIES FIXTURES_SETUP zm_selftest_bakeclip)
zm_add_selftest(--baketest ARGS ${CMAKE_CURRENT_BINARY_DIR}/selftest-bakeclip.mov)
set_tests_properties(selftest.baketest PROPERTIES FIXTURES_REQUIRED zm_selftest_bakeclip)
zm_add_selftest(--xfadetest)
# DMX input and Art-Net discovery hold the lighting ports and send from the LAN address: inside a
# network namespace of their own.
zm_add_selftest(--dmxtest NETNS)
zm_add_selftest(--artpolltest NETNS)
# The pixel-map patch model and its service, in the process: no socket, file or device.
zm_add_selftest(--pixtest)
zm_add_selftest(--calibtest)
# The shader run times its effects on small pictures: full 3840 x 2160 timings take minutes on a
# software GPU.
zm_add_selftest(--shadertest ARGS --timing-size 640x360)
# The pixel send run puts Art-Net and sACN on real sockets, multicast included.
zm_add_selftest(--pixsendtest NETNS)
# The pixel output performance run measures real frame rates: it runs alone, on the short clip.
zm_add_selftest(--pixperf MIN_CORES 4 ARGS ${CMAKE_CURRENT_BINARY_DIR}/selftest-clip.mov --secs 5 --layers 2)
set_tests_properties(selftest.pixperf PROPERTIES FIXTURES_REQUIRED zm_selftest_clip RUN_SERIAL TRUE)
# The video-device runs. This machine has no DeckLink, AJA, NDI or Spout runtime: a run that ends
# on its missing-device line is skipped on that line; the unit tests run the same functions with
# the fake devices installed.
zm_add_selftest(--devlist)
zm_add_selftest(--decksrctest)
zm_add_selftest(--deckproftest)
set_tests_properties(selftest.deckproftest PROPERTIES SKIP_REGULAR_EXPRESSION
  "\\[selftest\\] DECKPROFTEST SKIP: need a card with two profile groups \\(found 0\\)")
zm_add_selftest(--ndisrctest)
set_tests_properties(selftest.ndisrctest PROPERTIES SKIP_REGULAR_EXPRESSION
  "\\[selftest\\] NDISRCTEST RED: NDIlib_initialize failed")
zm_add_selftest(--spoutsrctest)
set_tests_properties(selftest.spoutsrctest PROPERTIES SKIP_REGULAR_EXPRESSION
  "\\[selftest\\] SPOUTSRCTEST RED: OpenDirectX11 \\(sender\\) failed")
zm_add_selftest(--ndiouttest)
set_tests_properties(selftest.ndiouttest PROPERTIES SKIP_REGULAR_EXPRESSION
  "\\[selftest\\] NDIOUTTEST RED: NDIlib_initialize failed")
# The AJA output run needs no card: the mode table, the shared conversion and the report of an
# output pointed at a card that is not there.
zm_add_selftest(--ajatest)
# Reading foreign lighting patches: the built-in checks, and the report on a scene file that the
# second entry writes itself (with a copy of the program, whose run log it reads).
zm_add_selftest(--mvrtest)
add_test(NAME selftest.mvrreport COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:zomo>
  -DFOLDER=${CMAKE_CURRENT_BINARY_DIR}/mvr-report -P ${CMAKE_CURRENT_SOURCE_DIR}/mvrreport.cmake)
zm_add_selftest(--netsynctest NETNS)
# The tool server run holds port 7710 on the loopback address: inside a network namespace of its
# own, so the port is its own whatever else runs.
zm_add_selftest(--mcptest NETNS)
zm_add_selftest(--synctest)
# The lyrics runs measure the speech recogniser against a developer bench of songs and the real
# model, which is not here: each ends on its "not found -> SKIP" line with exit code 2.
zm_add_selftest(--lyricstest)
zm_add_selftest(--lyricsenginetest)
zm_add_selftest(--lyricsaligntest)
set_tests_properties(selftest.lyricstest selftest.lyricsenginetest selftest.lyricsaligntest
  PROPERTIES SKIP_RETURN_CODE 2)
# The lyrics title's CPU, atlas and back-off claims; its engine runs want 50 fps at 7728 x 3328,
# which a software rasteriser cannot give: there it is skipped (77) once the other claims hold.
# Its CPU claim reads the processor time of the thread doing the work, so it need not run alone.
zm_add_selftest(--lyricsperftest)
