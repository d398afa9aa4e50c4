// A library in App's place that lacks App's entry.
extern "C" __attribute__((visibility("default"))) int tarvel_not_the_entry() {
    return 0;
}
