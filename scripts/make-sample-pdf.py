#!/usr/bin/python3
"""Writes ui/static/sample.pdf, the two-page sample services agreement in Hebrew.

Run with Debian's python3 (python3-reportlab) and the Culmus fonts (package culmus):
    /usr/bin/python3 scripts/make-sample-pdf.py

Hebrew lines are laid out right to left here and written as glyph runs in visual
order (the order in which they stand on the page); text extraction (PDF.js) turns
them back into logical order. The blanks are real lines drawn on the page.
"""
import os
import re
import sys

from reportlab.lib.colors import HexColor
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

FONT_DIR = '/usr/share/fonts/truetype/culmus'
pdfmetrics.registerFont(TTFont('Simple', os.path.join(FONT_DIR, 'SimpleCLM-Medium.ttf')))
pdfmetrics.registerFont(TTFont('Simple-Bold', os.path.join(FONT_DIR, 'SimpleCLM-Bold.ttf')))

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, 'ui', 'static', 'sample.pdf')

PAGE_W, PAGE_H = 595.28, 841.89  # A4
MARGIN = 64
RIGHT = PAGE_W - MARGIN
LEFT = MARGIN
BRAND = HexColor('#1f3fd1')
INK = HexColor('#181c27')
MUTED = HexColor('#6b7386')
RULE = HexColor('#9aa1b1')

HEBREW = re.compile(r'[\u0590-\u05ff]')
LTR_RUN = re.compile(r'[A-Za-z0-9](?:[A-Za-z0-9.,:/@\-\s]*[A-Za-z0-9%])?')
MIRROR = str.maketrans('()[]<>', ')(][><')


def visual(text):
    """A right-to-left line in visual order: runs swap places, Hebrew runs are reversed."""
    pieces = []
    pos = 0
    for match in LTR_RUN.finditer(text):
        if match.start() > pos:
            pieces.append(text[pos:match.start()][::-1].translate(MIRROR))
        pieces.append(match.group(0))
        pos = match.end()
    if pos < len(text):
        pieces.append(text[pos:][::-1].translate(MIRROR))
    return ''.join(reversed(pieces))


class Page:
    def __init__(self, c, number, total):
        self.c = c
        self.y = PAGE_H - MARGIN
        self.number = number
        self.total = total

    def width(self, text, font='Simple', size=11):
        return pdfmetrics.stringWidth(text, font, size)

    def right(self, text, y, font='Simple', size=11, color=INK, x=RIGHT):
        self.c.setFont(font, size)
        self.c.setFillColor(color)
        self.c.drawRightString(x, y, visual(text))

    def rule(self, x1, x2, y):
        self.c.setStrokeColor(RULE)
        self.c.setLineWidth(0.8)
        self.c.line(x1, y - 2, x2, y - 2)

    def header(self):
        c = self.c
        c.setFillColor(BRAND)
        c.roundRect(LEFT, self.y - 22, 22, 22, 5, stroke=0, fill=1)
        c.setFillColor(HexColor('#ffffff'))
        c.setFont('Simple-Bold', 14)
        c.drawCentredString(LEFT + 11, self.y - 16, 'N')
        c.setFillColor(BRAND)
        c.setFont('Simple-Bold', 15)
        c.drawString(LEFT + 30, self.y - 16, 'Nibora')
        self.right('מסמך לדוגמה', self.y - 10, 'Simple-Bold', 12, BRAND)
        c.setFont('Simple', 10)
        c.setFillColor(MUTED)
        c.drawRightString(RIGHT, self.y - 24, 'Sample document')
        self.y -= 36
        c.setStrokeColor(BRAND)
        c.setLineWidth(1.5)
        c.line(LEFT, self.y, RIGHT, self.y)
        self.y -= 30

    def footer(self):
        self.c.setStrokeColor(RULE)
        self.c.setLineWidth(0.5)
        self.c.line(LEFT, 52, RIGHT, 52)
        self.right(f'עמוד {self.number} מתוך {self.total}', 38, size=9, color=MUTED)
        self.c.setFont('Simple', 9)
        self.c.setFillColor(MUTED)
        self.c.drawString(LEFT, 38, 'Nibora - sample document')

    def title(self, text, size=20):
        self.right(text, self.y, 'Simple-Bold', size)
        self.y -= size + 8

    def heading(self, text):
        self.y -= 6
        self.right(text, self.y, 'Simple-Bold', 13, BRAND)
        self.y -= 20

    def paragraph(self, text, size=11, leading=17, indent=0):
        words = text.split(' ')
        line = ''
        limit = RIGHT - LEFT - indent
        for word in words:
            trial = (line + ' ' + word).strip()
            if line and self.width(trial, size=size) > limit:
                self.right(line, self.y, size=size, x=RIGHT - indent)
                self.y -= leading
                line = word
            else:
                line = trial
        if line:
            self.right(line, self.y, size=size, x=RIGHT - indent)
            self.y -= leading

    def field(self, label, x_right=RIGHT, x_left=LEFT, size=11):
        """A label at the right and a blank line filling the rest of the row."""
        self.right(label, self.y, size=size, x=x_right)
        end = x_right - self.width(label, size=size) - 8
        self.rule(x_left, end, self.y)

    def fields(self, labels, gap=16):
        """Several labelled blanks on one row, sharing the width."""
        span = (RIGHT - LEFT - gap * (len(labels) - 1)) / len(labels)
        for i, label in enumerate(labels):
            x_right = RIGHT - i * (span + gap)
            self.field(label, x_right, x_right - span)
        self.y -= 26


def page_one(c):
    p = Page(c, 1, 2)
    p.header()
    p.title('הסכם למתן שירותים')
    p.fields(['נחתם ביום:', 'במקום:'])
    p.heading('1. הצדדים')
    p.fields(['נותן השירותים:', 'ח.פ. / ת.ז.:'])
    p.fields(['כתובת:'])
    p.fields(['הלקוח:', 'ח.פ. / ת.ז.:'])
    p.fields(['כתובת:'])
    p.heading('2. השירותים')
    p.paragraph('נותן השירותים יספק ללקוח את השירותים המפורטים להלן, במקצועיות, בנאמנות ובהתאם ללוח הזמנים שיסוכם בין הצדדים:')
    p.y -= 6
    for _ in range(3):
        p.rule(LEFT, RIGHT, p.y)
        p.y -= 24
    p.heading('3. תקופת ההסכם')
    p.fields(['תחילת ההסכם:', 'סיום ההסכם:'])
    p.paragraph('כל צד רשאי לסיים את ההסכם בהודעה מוקדמת בכתב של 30 ימים לפחות.')
    p.heading('4. התמורה')
    p.fields(['סכום התמורה בש"ח:', 'מועד התשלום:'])
    p.paragraph('התמורה תשולם בתוספת מע"מ כדין, בתוך 30 ימים מיום קבלת חשבונית מס כדין, בהעברה בנקאית לחשבון שימסור נותן השירותים.')
    p.footer()
    c.showPage()


def page_two(c):
    p = Page(c, 2, 2)
    p.header()
    p.heading('5. סודיות')
    p.paragraph('נותן השירותים ישמור בסוד כל מידע שיגיע אליו בקשר עם מתן השירותים, לא יעשה בו שימוש אלא לצורך ההסכם ולא יעביר אותו לאחר, גם לאחר סיום ההסכם.')
    p.heading('6. קניין רוחני')
    p.paragraph('כל התוצרים שיוכנו במסגרת השירותים יהיו בבעלות הלקוח מיום תשלום התמורה בעדם.')
    p.heading('7. אחריות')
    p.paragraph('נותן השירותים אחראי לטיב השירותים ולעמידה בדרישות כל דין. אחריותו של כל צד לא תעלה על סכום התמורה ששולם לפי ההסכם.')
    p.heading('8. כללי')
    p.paragraph('הסכם זה ממצה את ההבנות בין הצדדים. כל שינוי בו ייעשה בכתב ובחתימת שני הצדדים. הודעות יישלחו לכתובות הצדדים המפורטות בהסכם.')
    p.y -= 14
    p.right('ולראיה באו הצדדים על החתום:', p.y, 'Simple-Bold', 12)
    p.y -= 40

    column = (RIGHT - LEFT - 40) / 2
    top = p.y
    for i, party in enumerate(['נותן השירותים', 'הלקוח']):
        x_right = RIGHT - i * (column + 40)
        x_left = x_right - column
        c.setStrokeColor(HexColor('#dfe2e9'))
        c.setFillColor(HexColor('#f7f8fa'))
        c.roundRect(x_left, top - 190, column, 206, 8, stroke=1, fill=1)
        p.y = top
        p.right(party, p.y, 'Simple-Bold', 13, BRAND, x=x_right - 14)
        p.y -= 34
        p.field('שם:', x_right - 14, x_left + 14)
        p.y -= 34
        p.field('תאריך:', x_right - 14, x_left + 14)
        p.y -= 70
        p.field('חתימה:', x_right - 14, x_left + 14)
        p.y -= 22
    p.footer()
    c.showPage()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else OUT
    c = canvas.Canvas(out, pagesize=(PAGE_W, PAGE_H), invariant=1, pageCompression=1)
    c.setTitle('Nibora - sample document')
    c.setAuthor('Nibora')
    c.setCreator('Nibora')
    c.setProducer('Nibora')
    page_one(c)
    page_two(c)
    c.save()
    print('wrote', out)


if __name__ == '__main__':
    main()
