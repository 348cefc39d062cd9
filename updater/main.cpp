// Entry of the updater program.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argv;
    std::printf("Updrift: %d arguments\n", argc - 1);
    return 0;
}
