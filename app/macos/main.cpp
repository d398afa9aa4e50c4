#include "main.h"

int main(int argc, char** argv) {
    return tarvel::appMain(argc, argv);
}
