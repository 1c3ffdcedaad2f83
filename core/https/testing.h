#pragma once
// Hooks of the HTTPS transport for tests only; the application never
// includes this header.
#include <string>

namespace https::test_hooks {

// Trusts the CA certificates of a PEM file besides the system's roots.
void add_ca_file(const std::string& pem_path);
// Sends connections for host:443 to 127.0.0.1:port; SNI and the certificate
// check still use `host`.
void connect_to(const std::string& host, int port);
// Forgets every added CA and redirection.
void reset();

}  // namespace https::test_hooks
