#!/usr/bin/env python3
"""Chooses the realignment window of FrameReassembler by measurement.

The rule is written out plainly here with the window as a parameter, and
measured on three streams for each window from 2 to 8:

- recovery: a device that sends unit 0's status (random inputs) with a request
  every tenth frame; one byte slipped in or lost at a random place; frames from
  the slip to the move (3000 slips);
- a device sending frames the panel does not know (any function but 0 and 1,
  random data, trailer 0x69): moves per frame, which would all be wrong ones;
- noise (uniform random bytes): moves per frame.

    python3 bench/realignment_window.py
"""
import random

NAMED = {0x00, 0x10, 0x20, 0x40, 0x80}


def sense(header, data):
    return ((header & 15) == 1 and (header & 0xF0) in NAMED) or ((header & 15) == 0 and data == 0)


def moves(stream, window, back_in_line=False):
    """Byte positions where the framing moved. back_in_line: after each move,
    framing starts again on the stream's own frames, so that every move from
    the right alignment is counted."""
    out, frame, nonsense = [], [], []
    for i, b in enumerate(stream):
        if back_in_line and out and frame and i % 3 == 0 and out[-1] < i:
            frame, nonsense = [], []
        frame.append(b)
        if len(frame) < 3:
            continue
        whole, frame = frame, []
        if sense(whole[0], whole[1]):
            nonsense = []
            continue
        nonsense += whole
        if len(nonsense) < 3 * window:
            continue
        start = len(nonsense) - 3 * window
        for shift in (1, 2):
            if all(sense(nonsense[a], nonsense[a + 1]) for a in range(start + shift, len(nonsense) - 2, 3)):
                out.append(i)
                frame, nonsense = whole[shift:], []
                break
    return out


def device(frames, rng):
    out = []
    for k in range(frames):
        out += [0, 0, 0x69] if k % 10 == 9 else [0x01, rng.randrange(256), 0x69]
    return out


def main():
    rng = random.Random(1)
    print("| window | recovery, frames: median | p99 | max | unknown frames: moves/frame | noise: moves/frame |")
    print("|---|---|---|---|---|---|")
    for window in range(2, 9):
        recovery, stuck = [], 0
        for _ in range(3000):
            stream = device(200, rng)
            at = rng.randrange(30, 60) * 3 + rng.randrange(3)
            if rng.random() < 0.5:
                stream = stream[:at] + [rng.randrange(256)] + stream[at:]
            else:
                stream = stream[:at] + stream[at + 1:]
            m = moves(stream, window)
            if m:
                recovery.append((m[0] - at) / 3)
            else:
                stuck += 1
        recovery.sort()
        unknown = []
        for _ in range(400000):
            header = rng.randrange(256)
            while header & 15 in (0, 1):
                header = rng.randrange(256)
            unknown += [header, rng.randrange(256), 0x69]
        noise = [rng.randrange(256) for _ in range(1200000)]
        print(f"| {window} | {recovery[len(recovery) // 2]:.1f} | {recovery[int(len(recovery) * 0.99)]:.1f} "
              f"| {recovery[-1]:.1f} | {len(moves(unknown, window, True)) / 400000:.1e} "
              f"| {len(moves(noise, window)) / 400000:.1e} |" + (f" ({stuck} never)" if stuck else ""))


if __name__ == "__main__":
    main()
