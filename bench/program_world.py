"""What the outside benchmarks share to run the real program: a throwaway profile's folders and
the environment pointing at them, an unlocked app password in the Secret Service, the program
started inside a session bus of its own with a keyring, and the ending of what a run started."""
import base64
import hashlib
import os
import pathlib
import secrets
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(HERE / "tools"))


class Started:
    """The processes a run starts, ended together (in the reverse order) as it ends."""

    def __init__(self):
        self.processes = []

    def __call__(self, command, **kw):
        p = subprocess.Popen(command, stdout=kw.pop("stdout", subprocess.DEVNULL),
                             stderr=kw.pop("stderr", subprocess.DEVNULL), **kw)
        self.processes.append(p)
        return p

    def end(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                try:
                    # The program's session bus, keyring and program go as one group.
                    if p.args[0] == "dbus-run-session":
                        os.killpg(p.pid, 15)
                    else:
                        p.terminate()
                except ProcessLookupError:
                    pass
        for p in reversed(self.processes):
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()


def keep_app_password():
    """An unlocked app password with automatic sign-in, as the program keeps it (inside the
    keyring's bus); answers the keeper for more."""
    import demo_profile
    keeper = demo_profile.Keeper()
    salt = secrets.token_bytes(16)
    verifier = hashlib.scrypt(b"zorv-bench", salt=salt, n=2 ** 17, r=8, p=1, maxmem=2 ** 28, dklen=32)
    keeper.keep("app password", demo_profile.framed({
        "v": 1, "salt": base64.b64encode(salt).decode(), "verifier": base64.b64encode(verifier).decode(),
        "automatic": True, "locked": False, "screen": False, "failures": 0, "next": 0}))
    keeper.keep("app password established", b"1")
    return keeper


def settings_path(world):
    return pathlib.Path(world) / "data" / "ZORV Devozid" / "settings.json"


def program_environment(world, display, address, renderer=None):
    """The program's environment: its display, the profile's folders in `world`, the profile
    writer's world and address; ZORV_RENDERER as given (None: the program's own choice)."""
    env = dict(os.environ, DISPLAY=f":{display}")
    env.pop("ZORV_RENDERER", None)
    if renderer:
        env["ZORV_RENDERER"] = renderer
    for folder in ("home", "config", "data", "cache", "state", "run", "tmp"):
        (pathlib.Path(world) / folder).mkdir(exist_ok=True)
    os.chmod(pathlib.Path(world) / "run", 0o700)
    env.update(HOME=f"{world}/home", XDG_CONFIG_HOME=f"{world}/config", XDG_DATA_HOME=f"{world}/data",
               XDG_CACHE_HOME=f"{world}/cache", XDG_STATE_HOME=f"{world}/state", XDG_RUNTIME_DIR=f"{world}/run",
               TMPDIR=f"{world}/tmp", ZORV_BENCH_WORLD=world, ZORV_BENCH_ADDRESS=address)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return env


def start_program(start, env, world, program_path, profile_writer, in_session):
    """Starts the program in a session bus of its own with an unlocked keyring, once
    `profile_writer --write-profile` wrote its profile there; answers the program's process id."""
    inner = (
        'gnome-keyring-daemon --foreground --unlock --components=secrets <<<"zorv-bench" >/dev/null 2>&1 & k=$!; '
        'for _ in $(seq 1 200); do gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus '
        '--method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true && break; sleep 0.05; done; '
        f'/usr/bin/python3 "{profile_writer}" --write-profile && exec "{program_path}"')
    program = start(["dbus-run-session", "--", "bash", "-c", inner], env=env, start_new_session=True,
                    stderr=open(pathlib.Path(world) / "program.log", "w"))
    # The program is the child of bash that dbus-run-session ran.
    for _ in range(300):
        found = in_session(program.pid, pathlib.Path(program_path).name[:15])
        if found:
            return found[0]
        time.sleep(0.1)
    raise SystemExit("the program did not start: " + (pathlib.Path(world) / "program.log").read_text()[-2000:])


def write_profile_if_asked(write_profile):
    """Inside the program's session (start_program): writes the profile and answers true."""
    if sys.argv[1:] != ["--write-profile"]:
        return False
    write_profile(os.environ["ZORV_BENCH_WORLD"], os.environ["ZORV_BENCH_ADDRESS"])
    return True


def grown_by_thread(before, after, each, digits):
    """Each thread's growth of a count (by_thread's) over the run, divided by `each`."""
    return {k: round((after[k] - before.get(k, 0)) / each, digits) for k in after if after[k] - before.get(k, 0) > 0}
