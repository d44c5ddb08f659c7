"""What the fakes of HTTP devices share: the HTTP(S) peer's handler with JSON answers and the
record of every request ("/log"), their common options and the server itself.

    --host ADDRESS   listen there (default 127.0.0.1)
    --port N         on this port (default: a free one, printed on the first line)
    --cert PEM --key KEY   HTTPS with that certificate chain
    --password-file FILE   the device's password is its first line (default "test")
"""
import json
import pathlib
import ssl
import sys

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
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--password-file")


def serve(handler, options):
    options.password = "test"
    if options.password_file:
        options.password = pathlib.Path(options.password_file).read_text().splitlines()[0]
    handler.options = options
    server = Server((options.host, options.port), handler)
    server.silent = False
    server.tls = None
    if options.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
        server.tls = context
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
