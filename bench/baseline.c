/* The least such a program must do: open the terminal, enter raw mode, write the final
   screen once, read one key, restore. The screen text comes from the file named first. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    static char text[65536];
    FILE* f = fopen(argv[1], "rb");
    if (!f) return 2;
    size_t n = fread(text, 1, sizeof text, f);
    fclose(f);
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (fd < 0) return 1;
    struct termios saved, raw;
    tcgetattr(fd, &saved);
    raw = saved;
    cfmakeraw(&raw);
    tcsetattr(fd, TCSADRAIN, &raw);
    if (write(fd, text, n) < 0) return 1;
    char key;
    if (read(fd, &key, 1) < 0) return 1;
    tcsetattr(fd, TCSADRAIN, &saved);
    close(fd);
    return 0;
}
