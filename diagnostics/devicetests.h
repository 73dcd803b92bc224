#pragma once

// The video-device self-tests, also run by the unit tests with the fake devices installed.
int zmRunDevListTest();
int zmRunDeckSrcTest();
int zmRunDeckProfTest();
int zmRunNdiSrcTest();
int zmRunSpoutSrcTest();
int zmRunAjaTest();
int zmRunNdiOutTest();
