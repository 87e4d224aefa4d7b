#!/usr/bin/env python3
"""Asks a Linux VST 2 plug-in (the .so) about itself through its dispatcher, with ctypes only.

usage: vst_probe.py PLUGIN.so limiter-gain DB   prints the normalised Limiter Gain whose value text
                                                 is nearest DB decibels, and that text
       vst_probe.py PLUGIN.so names             prints the effect name and the parameter names
"""
import ctypes as C
import sys

HOSTCB = C.CFUNCTYPE(C.c_ssize_t, C.c_void_p, C.c_int32, C.c_int32, C.c_ssize_t, C.c_void_p, C.c_float)


class AEffect(C.Structure):
    pass


DISPATCH = C.CFUNCTYPE(C.c_ssize_t, C.POINTER(AEffect), C.c_int32, C.c_int32, C.c_ssize_t, C.c_void_p, C.c_float)
SETPARAM = C.CFUNCTYPE(None, C.POINTER(AEffect), C.c_int32, C.c_float)
GETPARAM = C.CFUNCTYPE(C.c_float, C.POINTER(AEffect), C.c_int32)
AEffect._fields_ = [
    ("magic", C.c_int32), ("dispatcher", DISPATCH), ("process", C.c_void_p),
    ("setParameter", SETPARAM), ("getParameter", GETPARAM),
    ("numPrograms", C.c_int32), ("numParams", C.c_int32), ("numInputs", C.c_int32), ("numOutputs", C.c_int32),
    ("flags", C.c_int32), ("resvd1", C.c_ssize_t), ("resvd2", C.c_ssize_t), ("initialDelay", C.c_int32),
    ("realQualities", C.c_int32), ("offQualities", C.c_int32), ("ioRatio", C.c_float),
    ("object", C.c_void_p), ("user", C.c_void_p), ("uniqueID", C.c_int32), ("version", C.c_int32),
    ("processReplacing", C.c_void_p), ("processDoubleReplacing", C.c_void_p), ("future", C.c_char * 56)]

effEffClose, effGetParamDisplay, effGetParamName, effGetEffectName = 1, 7, 8, 45


@HOSTCB
def host(effect, opcode, index, value, ptr, opt):
    return 2400 if opcode == 1 else 0  # audioMasterVersion; everything else unanswered


class Plugin:
    def __init__(self, path):
        self.lib = C.CDLL(path)
        entry = self.lib.VSTPluginMain
        entry.restype = C.POINTER(AEffect)
        entry.argtypes = [HOSTCB]
        self.fx = entry(host)
        if not self.fx:
            raise RuntimeError(f"{path}: VSTPluginMain returned null")
        self.e = self.fx.contents

    def text(self, opcode, index=0):
        buf = C.create_string_buffer(256)
        self.e.dispatcher(self.fx, opcode, index, 0, C.cast(buf, C.c_void_p), 0.0)
        return buf.value.decode("latin-1")

    def set(self, index, value):
        self.e.setParameter(self.fx, index, value)

    def close(self):
        self.e.dispatcher(self.fx, effEffClose, 0, 0, None, 0.0)


def decibels(text):
    """The plug-in writes numbers with a colon as the decimal separator ("6:01")."""
    return float(text.strip().replace(":", "."))


def limiter_gain_for(path, db):
    """(normalised value, native value, value text) of the Limiter Gain nearest db decibels."""
    p = Plugin(path)
    try:
        best = None
        for native in range(8, 394):
            p.set(0, native / 393.0)
            text = p.text(effGetParamDisplay, 0)
            d = abs(decibels(text) - db)
            if best is None or d < best[0]:
                best = (d, native, text.strip())
    finally:
        p.close()
    return best[1] / 393.0, best[1], best[2]


def main():
    if len(sys.argv) > 2 and sys.argv[2] == "limiter-gain":
        print("%r %d %s" % limiter_gain_for(sys.argv[1], float(sys.argv[3])))
        return
    p = Plugin(sys.argv[1])
    try:
        if sys.argv[2] == "names":
            print(p.text(effGetEffectName))
            for i in range(p.e.numParams):
                print(p.text(effGetParamName, i))
        else:
            raise SystemExit(__doc__)
    finally:
        p.close()


if __name__ == "__main__":
    main()
