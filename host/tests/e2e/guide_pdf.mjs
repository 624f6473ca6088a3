// A test document for find, the outline, links and printing, made with the interface's PDF library.
import { createRequire } from 'node:module';

const require = createRequire(new URL('../../../ui/package.json', import.meta.url));
const { PDFDocument, PDFName, PDFNull, PDFNumber, PDFString, StandardFonts } = require('@cantoo/pdf-lib');

// Pages of three sizes (A4 portrait, Letter landscape, a small square, A4 again), a nested outline,
// and on page 1 an external link, a script link and a link to page 3.
export async function makeGuide() {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const sizes = [[595, 842], [792, 612], [300, 300], [595, 842]];
  const pages = sizes.map((size) => doc.addPage(size));
  pages[0].drawText('The guide opens with alpha.', { x: 72, y: 780, size: 18, font });
  pages[0].drawText('Read the docs online', { x: 72, y: 700, size: 14, font });
  pages[0].drawText('Run the script', { x: 72, y: 660, size: 14, font });
  pages[0].drawText('Go to the last page', { x: 72, y: 620, size: 14, font });
  pages[1].drawText('Alpha and ALPHA on the wide page.', { x: 72, y: 500, size: 18, font });
  pages[2].drawText('Last alpha', { x: 40, y: 150, size: 16, font });
  pages[3].drawText('The end.', { x: 72, y: 780, size: 18, font });
  const ctx = doc.context;
  const link = (rect, action) => ctx.register(ctx.obj({ Type: 'Annot', Subtype: 'Link', Rect: rect, Border: [0, 0, 0], ...action }));
  pages[0].node.set(PDFName.of('Annots'), ctx.obj([
    link([70, 695, 260, 716], { A: ctx.obj({ S: 'URI', URI: PDFString.of('https://example.com/docs') }) }),
    link([70, 655, 260, 676], { A: ctx.obj({ S: 'URI', URI: PDFString.of('javascript:alert(1)') }) }),
    link([70, 615, 260, 636], { Dest: ctx.obj([pages[2].ref, PDFName.of('XYZ'), PDFNull, PDFNumber.of(300), PDFNull]) }),
  ]));

  // Outline: Introduction (page 1); Details (page 2, open) › Last words (page 3, 120 points from its top).
  const root = ctx.nextRef();
  const [intro, details, last] = [ctx.nextRef(), ctx.nextRef(), ctx.nextRef()];
  const dest = (page, top) => ctx.obj([pages[page].ref, PDFName.of('XYZ'), PDFNull, top === null ? PDFNull : PDFNumber.of(top), PDFNull]);
  ctx.assign(root, ctx.obj({ Type: 'Outlines', First: intro, Last: details, Count: 3 }));
  ctx.assign(intro, ctx.obj({ Title: PDFString.of('Introduction'), Parent: root, Next: details, Dest: dest(0, null) }));
  ctx.assign(details, ctx.obj({ Title: PDFString.of('Details'), Parent: root, Prev: intro, First: last, Last: last, Count: 1, Dest: dest(1, null) }));
  ctx.assign(last, ctx.obj({ Title: PDFString.of('Last words'), Parent: details, Dest: dest(2, 180) }));
  doc.catalog.set(PDFName.of('Outlines'), root);
  return Buffer.from(await doc.save());
}

