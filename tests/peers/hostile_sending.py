"""What the hostile peers share: writing an answer that has no end (or is far too large) to one
client, counting every byte of it that went out, and telling on the output how it goes:
"began" once it begins, "stuck N" whenever a write of it waited a fiftieth of a second more for
the client to take more (N bytes had gone out), and "ended N" at its end.

The socket's send buffer is made small, so the bytes counted are those the client's side took:
what the client's program read and what its kernel's receive buffer holds.
"""
import select
import socket
import ssl
import threading

STUCK_SECONDS = 0.02
SEND_BUFFER = 65536
PIECE = b"e" * 65536


def say(line):
    print(line, flush=True)


class Tally:
    """The count of one hostile answer (the latest), read by the peer's own questions."""

    def __init__(self):
        self.lock = threading.Lock()
        self.began = False
        self.sent = 0
        self.ended = False
        self.answers = 0

    def restart(self):
        with self.lock:
            self.began, self.sent, self.ended, self.answers = False, 0, False, 0

    def state(self):
        with self.lock:
            return {"began": self.began, "sent": self.sent, "ended": self.ended, "answers": self.answers}

    def send(self, sock, data):
        """Sends all of data on a non-blocking socket, counting what went out; False once the
        client let go."""
        view = memoryview(data)
        while view:
            _, writable, _ = select.select([], [sock], [], STUCK_SECONDS)
            if not writable:
                with self.lock:
                    sent = self.sent
                say(f"stuck {sent}")
                continue
            try:
                n = sock.send(view)
            except (BlockingIOError, ssl.SSLWantWriteError, ssl.SSLWantReadError):
                continue
            except OSError:
                return False
            with self.lock:
                self.sent += n
            view = view[n:]
        return True

    def endless(self, sock, first, piece, cap, most=None):
        """Writes first, then piece after piece until the client lets go, more than cap bytes
        went out, or (with most) most bytes did."""
        with self.lock:
            self.began = True
            self.answers += 1
        say("began")
        sock.setblocking(False)
        try:
            if self.send(sock, first):
                while True:
                    with self.lock:
                        sent = self.sent
                    if sent > cap or (most is not None and sent >= most):
                        break
                    if not self.send(sock, piece):
                        break
        finally:
            with self.lock:
                self.ended = True
                sent = self.sent
            say(f"ended {sent}")


def serve_each(serve, *arguments, tls=None):
    """Listens on 127.0.0.1 on a port it picks and prints first; every connection is served by
    serve(connection, *arguments) on a thread of its own, over TLS with the context tls when
    given (its handshake on that thread). Never returns."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, SEND_BUFFER)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    say(listener.getsockname()[1])
    while True:
        client, _ = listener.accept()
        threading.Thread(target=served, args=(serve, client, tls, arguments), daemon=True).start()


def served(serve, client, tls, arguments):
    if tls is not None:
        try:
            client = tls.wrap_socket(client, server_side=True)
        except (OSError, ssl.SSLError):
            client.close()
            return
    serve(client, *arguments)
