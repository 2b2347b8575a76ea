#!/usr/bin/env python3
"""Writes closed_trades_random.json: random fill sequences and the closed
trades they rebuild to, computed here step by step, separately from the C++
code, so the C++ rebuild can be checked against it. Run once; the output is
kept as a constant fixture (the seed is fixed)."""

import json
import random

TOL = 1e-6
FLOOR = 1e-12


def rebuild(conn, fills, positions, long_only):
    kept = [f for f in fills if f["qty"] > 0 and f["price"] > 0]
    kept.sort(key=lambda f: f["time_ms"])  # Python's sort is stable
    groups = {}
    for f in kept:
        groups.setdefault(f["symbol"], []).append(f)
    rows = []
    for symbol, group in groups.items():
        tol = TOL * max(f["qty"] for f in group)
        net = sum(f["qty"] if f["is_buy"] else -f["qty"] for f in group)
        current = positions.get(symbol, 0.0)
        start = current - net
        if long_only:
            start = max(start, 0.0)
        if abs(start) <= tol:
            start = 0.0
        pos = start
        eq = ev = xq = xv = gross = fees = 0.0
        count = 0
        open_ms = 0
        from_flat = pos == 0
        for f in group:
            d = 1.0 if f["is_buy"] else -1.0
            q, p, fee, t = f["qty"], f["price"], f["fee"], f["time_ms"]
            if pos == 0:
                if long_only and not f["is_buy"]:
                    continue
                pos = d * q
                eq, ev, fees, count, open_ms = q, q * p, fee, 1, t
                xq = xv = gross = 0.0
                from_flat = True
            elif (d > 0) == (pos > 0):
                pos += d * q
                eq += q
                ev += q * p
                fees += fee
                count += 1
            else:
                avg = ev / eq if eq > 0 else p
                v = min(q, abs(pos))
                fs = fee * v / q
                piece = (p - avg) * v
                if not pos > 0:
                    piece = -piece
                gross += piece
                xv += v * p
                xq += v
                fees += fs
                count += 1
                after = pos + d * v
                if abs(after) <= tol:
                    if from_flat and eq > 0:
                        avg_open = ev / eq
                        avg_close = xv / max(xq, FLOOR)
                        pct = (avg_close - avg_open) / max(avg_open, FLOOR) * 100
                        if not pos > 0:
                            pct = -pct
                        rows.append({
                            "symbol": symbol, "qty": eq, "notional": ev,
                            "avg_open": avg_open, "avg_close": avg_close,
                            "pnl_pct": pct, "net_pnl": gross - fees, "fee": fees,
                            "fills": count, "open_ms": open_ms, "close_ms": t,
                            "conn": conn, "is_long": pos > 0,
                        })
                    r = q - v
                    if not long_only and r > tol:
                        pos = d * r
                        eq, ev, fees, count, open_ms = r, p * r, fee - fs, 1, t
                        xq = xv = gross = 0.0
                        from_flat = True
                    else:
                        pos = 0.0
                        eq = ev = xq = xv = gross = fees = 0.0
                        count = 0
                        open_ms = 0
                        from_flat = True
                else:
                    pos = after
    rows.sort(key=lambda r: -r["close_ms"])
    return rows


def random_case(rng, n):
    symbols = ["BTCUSDT", "ETHUSDT", "SOLUSDT"][: rng.randint(1, 3)]
    fills = []
    for _ in range(n):
        si = rng.randrange(len(symbols))
        fills.append({
            "symbol": symbols[si],
            # Symbols never share a millisecond; one symbol often does.
            "time_ms": 1_700_000_000_000 + 10 * rng.randint(0, n // 2) + si,
            "qty": rng.choice([0.5, 1.0, 1.0, 2.0, 3.0, 0.25, 0.0, 1.5]),
            "price": round(rng.uniform(90, 110), 2) if rng.random() > 0.03 else 0.0,
            "fee": round(rng.uniform(0, 0.2), 4),
            "is_buy": rng.random() < 0.5,
        })
    long_only = rng.random() < 0.25
    positions = {}
    for s in symbols:
        roll = rng.random()
        if roll < 0.5:
            # The position the fills lead to from flat.
            positions[s] = sum(f["qty"] if f["is_buy"] else -f["qty"]
                               for f in fills if f["symbol"] == s and f["qty"] > 0 and f["price"] > 0)
        elif roll < 0.8:
            positions[s] = rng.choice([-2.0, -1.0, 0.5, 1.0, 3.0])
    return {"conn": rng.randint(0, 9), "long_only": long_only, "positions": positions, "fills": fills}


def main():
    rng = random.Random(20231231)
    cases = []
    for i in range(40):
        case = random_case(rng, rng.randint(4, 60))
        case["rows"] = rebuild(case["conn"], case["fills"], case["positions"], case["long_only"])
        cases.append(case)
    # Long runs of one symbol, many equal times among them, and one spread
    # over millennia of milliseconds: long and wide lists take other sorting
    # paths in the C++ code than short ones.
    for n, spread in ((400, 1), (1500, 997), (600, 10**15)):
        case = random_case(rng, n)
        for f in case["fills"]:
            f["time_ms"] = 1_000_000 + (f["time_ms"] - 1_700_000_000_000) * spread
        case["rows"] = rebuild(case["conn"], case["fills"], case["positions"], case["long_only"])
        cases.append(case)
    # Fills as [symbol, time_ms, qty, price, fee, is_buy]; one case a line.
    with open("closed_trades_random.json", "w") as out:
        out.write("[\n")
        for i, case in enumerate(cases):
            compact = dict(case)
            compact["fills"] = [[f["symbol"], f["time_ms"], f["qty"], f["price"], f["fee"], f["is_buy"]]
                                for f in case["fills"]]
            out.write(json.dumps(compact, separators=(",", ":")))
            out.write(",\n" if i + 1 < len(cases) else "\n")
        out.write("]\n")


if __name__ == "__main__":
    main()
