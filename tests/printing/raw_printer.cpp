// Plays a network printer on the raw port 9100 protocol: it listens on 127.0.0.1 on a free
// port, writes the port number to PORT_FILE, and appends every byte every connection sends
// to OUTPUT_FILE, until it is terminated.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: raw_printer PORT_FILE OUTPUT_FILE\n");
        return 2;
    }
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("raw_printer");
        return 1;
    }
    {
        std::ofstream port(std::string(argv[1]) + ".tmp");
        port << ntohs(address.sin_port) << '\n';
    }
    std::rename((std::string(argv[1]) + ".tmp").c_str(), argv[1]);
    for (;;) {
        const int connection = accept(listener, nullptr, nullptr);
        if (connection < 0) continue;
        std::ofstream output(argv[2], std::ios::binary | std::ios::app);
        char buffer[4096];
        for (ssize_t n; (n = read(connection, buffer, sizeof buffer)) > 0;) {
            output.write(buffer, n);
            output.flush();
        }
        close(connection);
    }
}
