"""The host tests' record of checks: one line each, ok or FAIL, and the count of failures."""


class Checks:
    def __init__(self):
        self.failed = 0

    def check(self, ok, what, detail=""):
        print(("ok    " if ok else "FAIL  ") + what + (f": {detail}" if detail else ""), flush=True)
        if not ok:
            self.failed += 1
        return ok
