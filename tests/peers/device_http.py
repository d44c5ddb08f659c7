"""What the fakes of HTTP devices share: the HTTP(S) peer's handler with JSON answers and the
record of every request ("/log"), their common options and the server itself.

    --host ADDRESS   listen there (default 127.0.0.1)
    --hosts N        and at the N - 1 loopback addresses after it, on the same port: N devices
                     alike (one state for all)
    --port N         on this port (default: a free one, printed on the first line)
    --cert PEM --key KEY   HTTPS with that certificate chain
    --password-file FILE   the device's password is its first line (default "test")
"""
import ipaddress
import json
import pathlib
import resource
import ssl
import sys
import threading

sys.dont_write_bytecode = True  # leaves no cache beside the peers
import https_peer  # noqa: E402
from https_peer import Handler, Server  # noqa: E402


class DeviceHandler(Handler):
    options = None

    def json_answer(self, status, value, headers=()):
        self.answer(status, json.dumps(value).encode(), [("Content-Type", "application/json")] + list(headers))

    def recorded(self):
        """Records the request; True when it was "/log", which is answered here."""
        path = self.path.split("?", 1)[0]
        with https_peer.seen_lock:
            if path == "/log":
                listed = list(https_peer.seen)
            else:
                https_peer.seen.append(f"{self.command} {self.path}")
        if path != "/log":
            return False
        self.json_answer(200, listed)
        return True


def add_options(parser):
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--hosts", type=int, default=1)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--password-file")


def serve(handler, options, tls=None, server_class=Server):
    """Serves until stopped; `tls` in place of the context of --cert (an object whose
    wrap_socket makes each connection's TLS), `server_class` in place of the threading server."""
    options.password = "test"
    if options.password_file:
        options.password = pathlib.Path(options.password_file).read_text().splitlines()[0]
    handler.options = options
    context = None
    if options.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)

    if tls is not None and context is not None:
        context = tls

    def made(host, port):
        server = server_class((host, port), handler)
        server.silent = False
        server.tls = context
        return server

    server = made(options.host, options.port)
    port = server.server_address[1]
    if options.hosts > 1:
        # A socket per address, and the devices' connections beside them.
        _, most = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (most, most))
        first = ipaddress.ip_address(options.host)
        for step in range(1, options.hosts):
            host = first + step
            if not host.is_loopback:
                raise SystemExit(f"{host} is no loopback address")
            threading.Thread(target=made(str(host), port).serve_forever, daemon=True).start()
    print(port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
