// `tamsu --yibao-webview-host [--port N] [--owner-hwnd H]`: the insurance
// website's browser in a process of its own, driven by the client over the
// loopback control protocol. The client hands it, as the first line of its
// standard input, {"token": <launch token>, "site": <query address>}; the
// host answers on standard output with {"port": <port>} once it listens,
// and ends when its standard input closes (so it never outlives its
// client). Exit codes: 0 after a normal end, 2 when it could not start (no
// handshake, no window, no port), 3 when its event loop failed.
#pragma once

namespace tamsu::insurance {

int run_webview_host(int argc, char** argv);

}  // namespace tamsu::insurance
