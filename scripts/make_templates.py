#!/usr/bin/env python3
"""Writes the built-in album templates into resources/templates/.

Geometry is designed in height units (the page height is 1, a spread of
aspect A is A wide) and written as fractions of the designed area. One gap and
one outer margin per template; frames on a double page keep the margin from
the spine unless the frame is a deliberate full-spread or full-page bleed.
Each design carries its own generated id (kept here, never derived from the
name), so regenerating keeps the ids the user's library refers to.
"""
import json
import os
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "templates")

GAP = 0.012      # 3.6 mm on a 30 cm page
MARGIN = 0.07    # 2.1 cm: safe zone and spine clearance

IVORY, WARM, BLUSH, ROSE = "#f6f1e7", "#fbf8f3", "#e8c9c1", "#c9a3a0"
SAGE, EUCA, NAVY, CHAR = "#a9b8a0", "#7f9183", "#1f2a44", "#2e2e2e"
GOLD, BURG = "#c8a96a", "#6d2336"

# Font names tried in order when a template is applied (Debian: fonts-texgyre,
# fonts-ebgaramond); two families per template: a script and a serif.
SCRIPT = "texgyrechorus-mediumitalic|EBGaramond12-Italic"   # names and titles
SERIF = "EBGaramond12-Regular|texgyrepagella-regular"       # dates and small lines

COUPLES = [("Thanh Vân", "Hoàng Long"), ("Minh Anh", "Quốc Bảo"), ("Ngọc Hân", "Đức Minh"), ("Bảo Ngọc", "Gia Huy")]
DATES = ["12.10.2025", "20.12.2025", "08.03.2026", "15.11.2025"]


def couple(i, lines=False):
    b, g = COUPLES[i % len(COUPLES)]
    return f"{b}\n&\n{g}" if lines else f"{b} & {g}"


# ---- geometry in height units -------------------------------------------

def inset(x, y, w, h, m=MARGIN):
    return (x + m, y + m, w - 2 * m, h - 2 * m)


def grid(box, rows, cols, gap=GAP):
    x, y, w, h = box
    cw = (w - gap * (cols - 1)) / cols
    ch = (h - gap * (rows - 1)) / rows
    return [(x + c * (cw + gap), y + r * (ch + gap), cw, ch) for r in range(rows) for c in range(cols)]


def split(box, parts, across, gap=GAP):
    """Columns (across=True) or rows of the box, sized in proportion to parts."""
    x, y, w, h = box
    free = (w if across else h) - gap * (len(parts) - 1)
    out, at = [], x if across else y
    for p in parts:
        size = free * p / sum(parts)
        out.append((at, y, size, h) if across else (x, at, w, size))
        at += size + gap
    return out


def split_h(box, parts, gap=GAP):
    return split(box, parts, True, gap)


def split_v(box, parts, gap=GAP):
    return split(box, parts, False, gap)


def fit(box, aspect, ax=0.5, ay=0.5):
    """The largest frame of `aspect` inside box, placed at (ax, ay) of the spare room."""
    x, y, w, h = box
    if w / h > aspect:
        fw, fh = h * aspect, h
    else:
        fw, fh = w, w / aspect
    return (x + (w - fw) * ax, y + (h - fh) * ay, fw, fh)


# ---- records ------------------------------------------------------------

class T:
    def __init__(self, tid, name, genre, aspect, bg=WARM):
        self.tid, self.name, self.genre, self.A, self.bg = tid, name, genre, aspect, bg
        self.frames, self.layers, self.texts = [], [], []

    def frame(self, *boxes):
        for b in boxes:
            self.frames.append(b)
        return self

    def block(self, box, color, opacity=1.0):
        self.layers.append((box, color, opacity))
        return self

    def rule(self, cx, y, length, color=GOLD, thick=0.0025):
        return self.block((cx - length / 2, y - thick / 2, length, thick), color)

    def text(self, role, text, cx, cy, size, color=CHAR, font=SCRIPT, shadow=False, wrap=0.0, bold=False):
        self.texts.append(dict(role=role, text=text, x=cx, y=cy, size=size, color=color, font=font,
                               shadow=shadow, wrap=wrap, bold=bold))
        return self

    def names(self, i, cx, cy, size=0.085, color=CHAR, lines=False, shadow=False):
        return self.text("couple", couple(i, lines), cx, cy, size, color, SCRIPT, shadow)

    def date(self, i, cx, cy, size=0.026, color=CHAR, shadow=False):
        return self.text("date", DATES[i % len(DATES)], cx, cy, size, color, SERIF, shadow)

    def studio(self, cx, cy, color=CHAR, size=0.018, shadow=False):
        return self.text("studio", "TÊN STUDIO", cx, cy, size, color, SERIF, shadow)

    def json(self):
        A = self.A

        def fr(b):
            x, y, w, h = b
            return {"x": round(x / A, 6), "y": round(y, 6), "w": round(w / A, 6), "h": round(h, 6)}

        layers = []
        for b, c, o in self.layers:
            d = fr(b)
            d["color"] = c
            if o != 1.0:
                d["opacity"] = o
            layers.append(d)
        texts = []
        for t in self.texts:
            texts.append({"text": t["text"], "x": round(t["x"] / A, 6), "y": round(t["y"], 6),
                          "size": t["size"], "color": t["color"], "font": t["font"], "bold": t["bold"],
                          "shadow": t["shadow"], "align": "center", "opacity": 1.0,
                          "wrap": round(t["wrap"] / A, 6), "png": "", "png_w": 0.3, "role": t["role"]})
        return {"format": "orvan-template", "version": 1, "id": self.tid, "name": self.name,
                "genre": self.genre, "aspect": A, "bg": self.bg, "feather": 0.0, "radius": 0.0,
                "frames": [fr(b) for b in self.frames], "layers": layers, "texts": texts}


def page(A, side):
    """The page box (x, y, w, h) of a double spread of aspect A."""
    pw = A / 2
    return (0.0 if side == "L" else pw, 0.0, pw, 1.0)


def bleed_page(A, side):
    return page(A, side)


# ---- the designs ----------------------------------------------------------

def designs():
    out = []
    A = 2.0
    L, R = page(A, "L"), page(A, "R")
    iL, iR = inset(*L), inset(*R)

    # --- cưới, double page ---
    t = T("tpl-4c7e19a2", "Trăm năm hạnh phúc · toàn cảnh", "cuoi", A)
    t.frame((0, 0, A, 1))
    t.names(0, 1.5, 0.80, 0.072, "#ffffff", shadow=True).date(0, 1.5, 0.90, 0.026, "#ffffff", shadow=True)
    out.append(t)

    t = T("tpl-9a03d5be", "Lễ thành hôn · trang chữ", "cuoi", A, IVORY)
    t.frame(L, fit((R[0] + 0.14, 0.12, R[2] - 0.28, 0.46), 1.5))
    t.rule(1.5, 0.66, 0.22).names(1, 1.5, 0.74, 0.07).date(1, 1.5, 0.83).rule(1.5, 0.875, 0.22)
    t.studio(1.5, 0.955)
    out.append(t)

    t = T("tpl-2f6b8d14", "Song hỷ · ba ảnh", "cuoi", A)
    t.frame(L, *split_v(inset(*R), [1, 1]))
    out.append(t)

    t = T("tpl-e15c07f9", "Ngày chung đôi · bốn ảnh dọc", "cuoi", A, IVORY)
    t.frame(*split_h((iL[0], 0.1, iL[2], 0.8), [1, 1]), *split_h((iR[0], 0.1, iR[2], 0.8), [1, 1]))
    t.studio(1.5, 0.955)
    out.append(t)

    t = T("tpl-7b2a40c3", "Mãi bên nhau · câu chuyện", "cuoi", A)
    t.frame(L, *grid(iR, 2, 2))
    out.append(t)

    t = T("tpl-c84f1e60", "Tiệc cưới · sáu ảnh", "cuoi", A)
    for box in (iL, iR):
        top, bottom = split_v(box, [1.6, 1])
        t.frame(top, *split_h(bottom, [1, 1]))
    out.append(t)

    t = T("tpl-5d9e3b27", "Lễ vu quy · cắt dán tám ảnh", "cuoi", A, IVORY)
    # 4 x 4 module per page: a tall pair on the left page, a grid on the right.
    cl = grid(iL, 4, 4)
    def span(cells, c0, r0, c1, r1, cols=4):
        a, b = cells[r0 * cols + c0], cells[r1 * cols + c1]
        return (a[0], a[1], b[0] + b[2] - a[0], b[1] + b[3] - a[1])
    t.frame(span(cl, 0, 0, 2, 3), span(cl, 3, 0, 3, 1), span(cl, 3, 2, 3, 3))
    cr = grid(iR, 4, 4)
    t.frame(span(cr, 0, 0, 1, 1), span(cr, 2, 0, 3, 1), span(cr, 0, 2, 0, 3), span(cr, 1, 2, 2, 3), span(cr, 3, 2, 3, 3))
    out.append(t)

    t = T("tpl-a36c52d8", "Lễ tân hôn · khoảng thở", "cuoi", A, IVORY)
    t.frame(fit(inset(*L, 0.1), 2 / 3))
    t.text("", "Lễ tân hôn", 1.5, 0.36, 0.065, BURG, SCRIPT).rule(1.5, 0.43, 0.16)
    t.names(2, 1.5, 0.53, 0.08, CHAR).date(2, 1.5, 0.63).studio(1.5, 0.955)
    out.append(t)

    # --- pre-wedding, double page ---
    t = T("tpl-0e8d6a51", "Ngoại cảnh · toàn cảnh", "prewedding", A)
    t.frame((0, 0, A, 1)).text("", "Our wedding day", 0.5, 0.12, 0.065, "#ffffff", SCRIPT, True)
    out.append(t)

    t = T("tpl-6f41b9e2", "Hoàng hôn · hai trang tràn", "prewedding", A)
    t.frame(L, R)
    out.append(t)

    t = T("tpl-b27d0c86", "Dạo phố · bốn ảnh", "prewedding", A, WARM)
    t.frame(L, *split_v(iR, [1, 1, 1]))
    out.append(t)

    t = T("tpl-3ac95f17", "Cánh đồng · bảy ảnh", "prewedding", A, IVORY)
    a, b = split_h(iL, [2, 1])
    t.frame(a, *split_v(b, [1, 1]))
    t.frame(*grid(iR, 2, 2))
    out.append(t)

    t = T("tpl-d5e80a3b", "Save the date · hồng phấn", "prewedding", A, BLUSH)
    t.frame(R)
    t.text("", "Save the date", 0.5, 0.32, 0.07, BURG, SCRIPT).rule(0.5, 0.40, 0.2, BURG)
    t.names(3, 0.5, 0.52, 0.085, CHAR).date(3, 0.5, 0.63, 0.03).studio(0.5, 0.955)
    out.append(t)

    # --- gia đình ---
    t = T("tpl-18c6f2d9", "Gia đình là nhà · ba ảnh", "gia_dinh", A, IVORY)
    t.frame(L, *split_v((iR[0], iR[1], iR[2], 0.70), [1, 1]))
    t.text("", "Gia đình là nhà", 1.5, 0.86, 0.065, EUCA, SCRIPT).studio(1.5, 0.955)
    out.append(t)

    t = T("tpl-f90b3e45", "Sum vầy · sáu ảnh", "gia_dinh", A)
    t.frame(*grid(iL, 2, 2), *split_v(iR, [1, 1]))
    out.append(t)

    t = T("tpl-27e5a0cc", "Ngày bình yên · hai khung", "gia_dinh", A, SAGE)
    t.frame(fit(inset(*L, 0.1), 4 / 5), fit(inset(*R, 0.1), 4 / 5))
    out.append(t)

    # --- em bé ---
    t = T("tpl-8d3f61b0", "Thiên thần nhỏ · bốn ảnh", "em_be", A, BLUSH)
    t.frame(*grid(iR, 2, 2))
    t.text("", "Thiên thần nhỏ", 0.5, 0.44, 0.08, BURG, SCRIPT).rule(0.5, 0.53, 0.2, BURG)
    t.text("", "Con yêu của bố mẹ", 0.5, 0.60, 0.03, CHAR, SERIF).studio(0.5, 0.955)
    out.append(t)

    t = T("tpl-c1a7e93f", "Bé yêu · năm ảnh", "em_be", A, WARM)
    t.frame(L, *grid(iR, 2, 2))
    out.append(t)

    t = T("tpl-4e0b28d7", "Tròn một tuổi · ba ảnh", "em_be", A, "#f3e3d3")
    t.frame(fit(inset(*L), 4 / 5), *split_v(iR, [1, 1]))
    out.append(t)

    # --- kỷ yếu ---
    t = T("tpl-95d2c6a8", "Kỷ yếu · tám ảnh", "ky_yeu", A, "#ffffff")
    t.frame(*grid(iL, 2, 2), *grid(iR, 2, 2))
    out.append(t)

    t = T("tpl-0b6e4f93", "Thanh xuân rực rỡ · sáu ảnh", "ky_yeu", A, NAVY)
    t.frame(*grid((iL[0], 0.22, iL[2], 0.71), 2, 2), *split_v(iR, [1, 1]))
    t.text("", "Thanh xuân rực rỡ", 0.5, 0.12, 0.07, GOLD, SCRIPT)
    out.append(t)

    t = T("tpl-e7a1b5d2", "Lớp chúng mình · toàn cảnh", "ky_yeu", A)
    t.frame((0, 0, A, 1)).text("", "Kỷ yếu · Lớp 12A1", 1.5, 0.88, 0.065, "#ffffff", SCRIPT, True)
    out.append(t)

    # --- chân dung ---
    t = T("tpl-63f8c0e1", "Chân dung · nền than", "chan_dung", A, CHAR)
    t.frame(fit(inset(*L, 0.09), 2 / 3, 0.5, 0.5))
    t.text("", "Chân dung", 1.5, 0.46, 0.07, "#ffffff", SCRIPT).rule(1.5, 0.55, 0.18, GOLD).studio(1.5, 0.955, "#ffffff")
    out.append(t)

    t = T("tpl-a9c4d7f0", "Chân dung · hai khung dọc", "chan_dung", A, WARM)
    t.frame(fit(inset(*L, 0.1), 2 / 3), fit(inset(*R, 0.1), 2 / 3))
    out.append(t)

    # --- single square pages (also one page of a 30x30 / 25x25 spread) ---
    P = 1.0
    full = (0, 0, P, 1)
    ip = inset(*full)
    t = T("tpl-11d8e7a4", "Trang cưới · một ảnh tràn", "cuoi", P)
    t.frame(full).names(0, 0.5, 0.86, 0.085, "#ffffff", shadow=True)
    out.append(t)
    t = T("tpl-2c5f9b06", "Trang cưới · ảnh và tên", "cuoi", P, IVORY)
    t.frame(fit((ip[0], ip[1], ip[2], 0.62), 1.5)).names(1, 0.5, 0.76, 0.07).date(1, 0.5, 0.85).studio(0.5, 0.955)
    out.append(t)
    t = T("tpl-3d7a1c58", "Trang ngoại cảnh · hai ảnh", "prewedding", P)
    t.frame(*split_v(ip, [1, 1]))
    out.append(t)
    t = T("tpl-4b9e6d21", "Trang ngoại cảnh · ba ảnh", "prewedding", P, IVORY)
    top, bottom = split_v(ip, [1.5, 1])
    t.frame(top, *split_h(bottom, [1, 1]))
    out.append(t)
    t = T("tpl-5f2c8a93", "Trang gia đình · bốn ảnh", "gia_dinh", P)
    t.frame(*grid(ip, 2, 2))
    out.append(t)
    t = T("tpl-6a1d3e7b", "Trang gia đình · sáu ảnh", "gia_dinh", P, IVORY)
    t.frame(*grid(ip, 3, 2))
    out.append(t)
    t = T("tpl-7e4b0f2c", "Trang em bé · một khung", "em_be", P, BLUSH)
    t.frame(fit((ip[0], ip[1], ip[2], 0.66), 4 / 5)).text("", "Con yêu", 0.5, 0.84, 0.07, BURG, SCRIPT)
    out.append(t)
    t = T("tpl-8c3f5a1d", "Trang em bé · ba ảnh", "em_be", P, WARM)
    a, b = split_h(ip, [1.4, 1])
    t.frame(a, *split_v(b, [1, 1]))
    out.append(t)
    t = T("tpl-9d6e2b4f", "Trang kỷ yếu · bảy ảnh", "ky_yeu", P)
    cells = grid(ip, 3, 3)
    t.frame(*cells[:6], (cells[6][0], cells[6][1], cells[8][0] + cells[8][2] - cells[6][0], cells[6][3]))
    out.append(t)
    t = T("tpl-a0b7c3e5", "Trang kỷ yếu · tên lớp", "ky_yeu", P, NAVY)
    t.frame(*grid((ip[0], 0.22, ip[2], 0.71), 2, 2)).text("", "Lớp 12A1", 0.5, 0.12, 0.07, GOLD, SCRIPT)
    out.append(t)
    t = T("tpl-b1c8d4f6", "Trang chân dung · một khung", "chan_dung", P, CHAR)
    t.frame(fit(inset(*full, 0.1), 4 / 5, 0.5, 0.35)).studio(0.5, 0.955, "#ffffff")
    out.append(t)
    t = T("tpl-c2d9e5a7", "Trang chân dung · hai khung", "chan_dung", P, WARM)
    t.frame(*split_h(inset(*full, 0.1), [1, 1]))
    out.append(t)

    # --- wide double pages 3:1 (30x20 landscape, 35x25 / 40x30 close) ---
    A3 = 3.0
    L3, R3 = page(A3, "L"), page(A3, "R")
    iL3, iR3 = inset(*L3), inset(*R3)
    t = T("tpl-d3e0f6b8", "Cưới ngang · toàn cảnh", "cuoi", A3)
    t.frame((0, 0, A3, 1)).names(0, 2.25, 0.82, 0.08, "#ffffff", shadow=True)
    out.append(t)
    t = T("tpl-e4f1a7c9", "Cưới ngang · bốn ảnh", "cuoi", A3, IVORY)
    t.frame(L3, *split_h(iR3, [1, 1, 1]))
    out.append(t)
    t = T("tpl-f5a2b8d0", "Ngoại cảnh ngang · hai trang", "prewedding", A3)
    t.frame(L3, R3)
    out.append(t)
    t = T("tpl-06b3c9e1", "Ngoại cảnh ngang · năm ảnh", "prewedding", A3, WARM)
    t.frame(*split_h(iL3, [2, 1]), *grid(iR3, 1, 3))
    out.append(t)
    t = T("tpl-17c4d0f2", "Gia đình ngang · sáu ảnh", "gia_dinh", A3)
    t.frame(*grid(iL3, 1, 3), *grid(iR3, 1, 3))
    out.append(t)
    t = T("tpl-28d5e1a3", "Kỷ yếu ngang · tám ảnh", "ky_yeu", A3, "#ffffff")
    t.frame(*grid(iL3, 2, 2), *grid(iR3, 2, 2))
    out.append(t)

    # --- landscape pages 3:2 ---
    P2 = 1.5
    f2 = (0, 0, P2, 1)
    i2 = inset(*f2)
    t = T("tpl-39e6f2b4", "Trang ngang · ảnh và tên", "cuoi", P2, IVORY)
    t.frame(fit((i2[0], i2[1], 0.85, i2[3]), 2 / 3)).names(1, 1.12, 0.45, 0.08, lines=True).date(1, 1.12, 0.72)
    out.append(t)
    t = T("tpl-4af703c5", "Trang ngang · hai ảnh", "prewedding", P2)
    t.frame(*split_h(i2, [1, 1]))
    out.append(t)
    t = T("tpl-5b0814d6", "Trang ngang · bốn ảnh", "gia_dinh", P2, IVORY)
    t.frame(*grid(i2, 2, 2))
    out.append(t)
    t = T("tpl-6c1925e7", "Trang ngang · em bé ba ảnh", "em_be", P2, BLUSH)
    a, b = split_h(i2, [1.3, 1])
    t.frame(a, *split_v(b, [1, 1]))
    out.append(t)

    # --- portrait single pages 2:3 ---
    PP = 2 / 3
    fp = (0, 0, PP, 1)
    ipp = inset(*fp, 0.05)
    t = T("tpl-7d2a36f8", "Chân dung dọc · một khung", "chan_dung", PP, WARM)
    t.frame(fit((ipp[0], ipp[1], ipp[2], 0.74), 4 / 5)).text("", "Chân dung", PP / 2, 0.87, 0.065, CHAR, SCRIPT)
    out.append(t)
    t = T("tpl-8e3b4709", "Em bé dọc · ba ảnh", "em_be", PP, "#f3e3d3")
    top, bottom = split_v(ipp, [1.4, 1])
    t.frame(top, *split_h(bottom, [1, 1]))
    out.append(t)
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    made = designs()
    ids = [t.tid for t in made]
    assert len(ids) == len(set(ids)), "repeated id"
    keep = set()
    for t in made:
        name = t.tid + ".json"
        keep.add(name)
        with open(os.path.join(OUT, name), "w", encoding="utf-8") as f:
            json.dump(t.json(), f, ensure_ascii=False, indent=1)
            f.write("\n")
    for old in os.listdir(OUT):
        if old.endswith(".json") and old not in keep:
            os.remove(os.path.join(OUT, old))
    print(f"{len(made)} templates in {os.path.normpath(OUT)}", file=sys.stderr)


if __name__ == "__main__":
    main()
