// A library of two functions for the loader's tests to load, by its path.
extern "C" int corvane_tiny_answer() {
    return 42;
}

extern "C" int corvane_tiny_twice(int n) {
    return 2 * n;
}
