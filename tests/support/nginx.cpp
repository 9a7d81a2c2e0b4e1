#include "tests/support/nginx.h"

#include <fstream>
#include <iomanip>
#include <sstream>

#include "tests/support/files.h"

namespace test {

Nginx::Nginx(const std::string& folder, const std::string& directives) {
    shell(
        "cd " + shellWord(home_.path()) +
        " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout key.pem -out certificate.pem 2>&1");

    // Without a master there is one process, which keeps its user and leaves no worker behind.
    std::ostringstream config;
    config << R"(
        daemon off;
        master_process off;
        pid nginx.pid;
        events {}
        http {
            client_body_temp_path temp;
            fastcgi_temp_path temp;
            proxy_temp_path temp;
            scgi_temp_path temp;
            uwsgi_temp_path temp;
            log_format brief '$request_method $request_uri $status $body_bytes_sent $connection';
            access_log access.log brief;
            sendfile on;
            ssl_certificate certificate.pem;
            ssl_certificate_key key.pem;
            server {)"
           << "listen " << httpsPort_.address() << " ssl;\n"
           << "listen " << httpPort_.address() << ";\n"
           << "root " << std::quoted(folder) << ";\n"
           << "location /no-ranges/ { alias " << std::quoted(folder + "/") << "; max_ranges 0; }\n"
           << directives << "\n}}\n";
    writeFile(home_.path() + "/nginx.conf", config.str());
    start();
}

void Nginx::start() {
    process_.emplace(
        std::vector<std::string>{"/usr/sbin/nginx", "-p", home_.path(), "-c", "nginx.conf", "-e", "stderr"},
        home_.path() + "/output", httpPort_);
}

std::string Nginx::url(std::string_view path) const {
    return "http://" + httpPort_.address() + "/" + std::string(path);
}

std::string Nginx::httpsUrl(std::string_view path) const {
    return "https://" + httpsPort_.address() + "/" + std::string(path);
}

std::vector<Nginx::Request> Nginx::requests() const {
    std::vector<Request> requests;
    std::ifstream log(home_.path() + "/access.log");
    for (Request next;
         log >> next.method >> next.target >> next.status >> next.bodyBytes >> next.connection;) {
        requests.push_back(next);
    }
    return requests;
}

}  // namespace test
