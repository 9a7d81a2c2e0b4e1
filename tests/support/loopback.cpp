#include "tests/support/loopback.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>

#include "tests/support/files.h"

namespace test {
namespace {

sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Prepares everything beforehand: the test may have threads, so its child must not allocate.
std::function<int()> launcher(const std::vector<std::string>& command, const std::string& outputFile) {
    std::vector<char*> arguments;
    for (const std::string& word : command) {
        arguments.push_back(const_cast<char*>(word.c_str()));
    }
    arguments.push_back(nullptr);
    writeFile(outputFile, "");
    return [arguments, &outputFile] {
        const int output = open(outputFile.c_str(), O_WRONLY | O_APPEND);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        closefrom(STDERR_FILENO + 1);
        return execv(arguments[0], arguments.data());
    };
}

bool hasEnded(pid_t child) {
    siginfo_t info{};
    return waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

}  // namespace

ReservedPort::ReservedPort() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    const int on = 1;
    // Shared only after the bind, so that the system picks a port that nobody has.
    if (bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        throw std::system_error(errno, std::generic_category(), "reserving a port");
    }
    number_ = ntohs(address.sin_port);
}

ReservedPort::~ReservedPort() {
    close(socket_);
}

bool ReservedPort::acceptsConnections() const {
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(number_);
    const bool accepted = connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(client);
    return accepted;
}

ServerProcess::ServerProcess(const std::vector<std::string>& command, const std::string& outputFile,
                             const ReservedPort& port)
    : process_(launcher(command, outputFile)) {
    const bool settled = eventually([&] { return port.acceptsConnections() || hasEnded(process_.pid()); });
    if (!settled || hasEnded(process_.pid())) {
        throw std::runtime_error(command[0] + " did not start: " + readFile(outputFile));
    }
}

}  // namespace test
