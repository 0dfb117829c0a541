// empty_tweak.cpp — a library that does nothing at load, linked as the Linux FernLoop is (the
// backend's objects, the same options; CMakeLists.txt): the baseline for loading FernLoop.
