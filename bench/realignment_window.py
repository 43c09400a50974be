#!/usr/bin/env python3
"""Chooses the realignment window of FrameReassembler by measurement.

The rule is written out plainly here with the window as a parameter (the
trailer is learnt after twice the window of frames in a row), and measured on
these streams for each window from 2 to 8:

- recovery: a device that sends unit 0's status (random inputs) with a request
  every tenth frame, ending in 0x69 or in 0x00; one byte slipped in or lost at
  a random place after the trailer is learnt; frames from the slip to the move
  (2000 slips each);
- a device sending frames the panel does not know (any function but 0 and 1,
  random data, trailer 0x69): moves per frame, which would all be wrong ones;
- noise (uniform random bytes): moves per frame;
- heartbeats and echoes: each frame of a unit with functions 2 to 15 and
  every data byte, repeated: streams moved (any is wrong).

    python3 bench/realignment_window.py        # windows 2 to 8
    python3 bench/realignment_window.py 5      # one window
"""
import random
import sys

NAMED = {0x00, 0x10, 0x20, 0x40, 0x80}
TRAILER = 0x69


def shape(h, d, t):
    f = h & 15
    return ((f == 1 and (h & 0xF0) in NAMED) or (f == 0 and d == 0)
            or (f in (2, 10) and (h & 0xF0) in NAMED and t == TRAILER))


def own_frame(h, t):
    return (h & 15) in (2, 10) and (h & 0xF0) in NAMED and t == TRAILER


class Framing:
    def __init__(self, window):
        self.window, self.run_needed = window, 2 * window
        self.trailer, self.learnt = TRAILER, False
        self.fresh()

    def fresh(self):
        self.since, self.run, self.last = [], 0, None

    def fit(self, b, here):
        h, d, t = b
        s = 2 if shape(h, d, t) else 0
        if t == self.trailer or (here and own_frame(h, t)):
            return s + (4 if self.learnt else 2)
        return s + (1 if not self.learnt and t == TRAILER else 0)

    def judge(self, w, shift, repeats):
        """(mean fit, trailer, learnt) of the frames `shift` bytes on."""
        frames = [w[a:a + 3] for a in range(shift, len(w) - 2, 3)]
        known = (sum(self.fit(b, shift == 0) for b in frames) / len(frames),
                 self.trailer, self.learnt)
        if repeats or not all(shape(*b) for b in frames):
            return known
        ends = {b[2] for b in frames if not (shift == 0 and own_frame(b[0], b[2]))}
        if len(ends) != 1:
            return known
        return (4.0, ends.pop(), False) if 4.0 > known[0] else known

    def frame(self, whole):
        """Returns the shift the framing moves by, 0 if none."""
        self.since += whole
        w = self.since[-3 * self.window:]
        if len(w) == 3 * self.window:
            repeats = all(w[a] == w[a - 3] for a in range(3, len(w)))
            best, shift = self.judge(w, 0, repeats), 0
            for s in (1, 2):
                there = self.judge(w, s, repeats)
                if there[0] > best[0]:
                    best, shift = there, s
            if shift:
                self.fresh()
                self.trailer, self.learnt = best[1], best[2]
                return shift
        if self.run and whole[2] == self.last:
            self.run += 1
        else:
            if not self.run and not self.learnt:
                self.trailer = whole[2]
            self.last, self.run = whole[2], 1
        if self.run >= self.run_needed:
            self.trailer, self.learnt = whole[2], True
        return 0


def moves(stream, window, back_in_line=False):
    """Byte positions where the framing moved. back_in_line: after each move,
    framing starts again on the stream's own frames, so that every move from
    the right alignment is counted."""
    out, frame, framing = [], [], Framing(window)
    for i, b in enumerate(stream):
        if back_in_line and out and frame and i % 3 == 0 and out[-1] < i:
            frame = []
            framing.fresh()
        frame.append(b)
        if len(frame) < 3:
            continue
        whole, frame = frame, []
        shift = framing.frame(whole)
        if shift:
            out.append(i)
            frame = whole[shift:]
    return out


def device(frames, rng, trailer):
    out = []
    for k in range(frames):
        out += [0, 0, trailer] if k % 10 == 9 else [0x01, rng.randrange(256), trailer]
    return out


def main():
    rng = random.Random(1)
    print("| window | recovery, frames: median | p99 | max | unknown frames: moves/frame "
          "| noise: moves/frame | heartbeats moved |")
    print("|---|---|---|---|---|---|---|")
    beats = [[h, d, t] for h in range(256) if h & 15 >= 2 for d in (0x01, 0x11, 0x21, 0x41, 0x81, 0x69)
             for t in (TRAILER,)]
    for window in [int(a) for a in sys.argv[1:]] or range(2, 9):
        recovery, stuck = [], 0
        for trailer in (TRAILER, 0x00):
            for _ in range(2000):
                stream = device(80, rng, trailer)
                at = rng.randrange(30, 50) * 3 + rng.randrange(3)
                if rng.random() < 0.5:
                    stream = stream[:at] + [rng.randrange(256)] + stream[at:]
                else:
                    stream = stream[:at] + stream[at + 1:]
                m = [x for x in moves(stream, window) if x >= at]
                if m:
                    recovery.append((m[0] - at) / 3)
                else:
                    stuck += 1
        recovery.sort()
        unknown = []
        for _ in range(100000):
            header = rng.randrange(256)
            while header & 15 in (0, 1):
                header = rng.randrange(256)
            unknown += [header, rng.randrange(256), TRAILER]
        noise = [rng.randrange(256) for _ in range(300000)]
        moved = sum(1 for b in beats if moves([0x01, 0x05, TRAILER] * 5 + b * 40, window))
        print(f"| {window} | {recovery[len(recovery) // 2]:.1f} | {recovery[int(len(recovery) * 0.99)]:.1f} "
              f"| {recovery[-1]:.1f} | {len(moves(unknown, window, True)) / 100000:.1e} "
              f"| {len(moves(noise, window)) / 100000:.1e} | {moved} of {len(beats)} |"
              + (f" ({stuck} never)" if stuck else ""), flush=True)


if __name__ == "__main__":
    main()
