// Program entry of the game.
#include <cstdio>

int main() {
    std::printf("pasturo: nothing to run yet\n");
    return 0;
}
