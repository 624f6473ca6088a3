// PDFs whose pictures are built to take a viewer's memory: a picture far past the image limit, one
// whose data is much shorter than its declared size, and pictures in unusual colour spaces and bit
// depths. Their pixels repeat, so a picture of hundreds of megabytes deflates to a few hundred KB;
// a picture is built from one compressed part repeated, so making one takes a moment and little memory.
import { createRequire } from 'node:module';
import { constants, deflateRawSync, deflateSync } from 'node:zlib';

import { png } from './png.mjs';

const require = createRequire(new URL('../../../ui/package.json', import.meta.url));
const { PDFDocument, PDFName, StandardFonts, pushGraphicsState, popGraphicsState, concatTransformationMatrix, drawObject } =
  require('@cantoo/pdf-lib');

const ADLER_BASE = 65521;

function adler32(bytes) {
  let a = 1;
  let b = 0;
  for (let i = 0; i < bytes.length; i++) {
    a = (a + bytes[i]) % ADLER_BASE;
    b = (b + a) % ADLER_BASE;
  }
  return { a, b };
}

// The checksum of `first` followed by data of `length` bytes whose own checksum is `second` (zlib's adler32_combine).
function adlerJoin(first, second, length) {
  const rem = length % ADLER_BASE;
  const a = (first.a + second.a + ADLER_BASE - 1) % ADLER_BASE;
  const b = (first.b + second.b + rem * first.a + ADLER_BASE - rem) % ADLER_BASE;
  return { a, b };
}

/**
 * `rows` copies of `row`, deflated as FlateDecode reads them. One part of about a megabyte is
 * compressed once and ended with a full flush, after which the compressor starts afresh: the same
 * part compresses to the same bytes again, so the stream is that part repeated, the remaining rows
 * and the checksum of the whole.
 */
export function deflatedRows(row, rows) {
  const perPart = Math.max(1, Math.min(rows, Math.floor((1 << 20) / row.length)));
  const part = Buffer.concat(Array(perPart).fill(row));
  const parts = Math.floor(rows / perPart);
  const rest = part.subarray(0, (rows - parts * perPart) * row.length);
  const packed = deflateRawSync(part, { level: 9, finishFlush: constants.Z_FULL_FLUSH });
  const tail = deflateRawSync(rest, { level: 9 });
  const partSum = adler32(part);
  let sum = { a: 1, b: 0 };
  // Doubling, so that thousands of parts cost a few dozen steps.
  for (let times = parts, power = partSum, powerLength = part.length; times > 0; times >>= 1) {
    if (times & 1) sum = adlerJoin(sum, power, powerLength);
    power = adlerJoin(power, power, powerLength);
    powerLength *= 2;
  }
  sum = adlerJoin(sum, adler32(rest), rest.length);
  const trailer = Buffer.alloc(4);
  trailer.writeUInt32BE(((sum.b << 16) | sum.a) >>> 0);
  return Buffer.concat([Buffer.from([0x78, 0xda]), ...Array(parts).fill(packed), tail, trailer]);
}

/** A row of `width` samples of `bytesPerPixel` bytes: eight vertical stripes, so the picture is not one colour. */
function stripedRow(width, bytesPerPixel, colours) {
  const row = Buffer.alloc(width * bytesPerPixel);
  for (let x = 0; x < width; x++) colours[Math.floor((x * 8) / width) % colours.length].copy(row, x * bytesPerPixel);
  return row;
}

/**
 * A one-page A4 PDF with a title line and one picture filling most of the page, and that title.
 * `image` is the picture's dictionary (without Length) and its already encoded bytes; `smask`
 * optionally the same for its soft mask.
 */
export async function pictureDocument(title, image, smask = null) {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const dict = { Type: 'XObject', Subtype: 'Image', ...image.dict };
  if (smask) dict.SMask = doc.context.register(doc.context.stream(smask.bytes, { Type: 'XObject', Subtype: 'Image', ...smask.dict }));
  const ref = doc.context.register(doc.context.stream(image.bytes, dict));
  const page = doc.addPage([595, 842]);
  page.drawText(title, { x: 40, y: 800, size: 18, font });
  page.node.setXObject(PDFName.of('Im0'), ref);
  page.pushOperators(pushGraphicsState(), concatTransformationMatrix(515, 0, 0, 700, 40, 60), drawObject('Im0'), popGraphicsState());
  return { title, pdf: Buffer.from(await doc.save({ useObjectStreams: false })) };
}

const grey = (v) => Buffer.from([v]);
const rgb = (r, g, b) => Buffer.from([r, g, b]);

/**
 * A baseline colour JPEG of `size` x `size` pixels, every 8 x 8 block plain grey: one-symbol Huffman
 * tables make each block two zero bits, so the picture is mostly zero bytes.
 */
function plainJpeg(size) {
  const segment = (marker, body) => Buffer.concat([Buffer.from([0xff, marker, (body.length + 2) >> 8, (body.length + 2) & 0xff]), Buffer.from(body)]);
  const oneSymbolTable = (tableClass) => segment(0xc4, [tableClass << 4, 1, ...Array(15).fill(0), 0]);
  const blocks = Math.ceil(size / 8) ** 2;
  return Buffer.concat([
    Buffer.from([0xff, 0xd8]),
    segment(0xdb, [0, ...Array(64).fill(1)]),
    segment(0xc0, [8, size >> 8, size & 0xff, size >> 8, size & 0xff, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0]),
    oneSymbolTable(0),
    oneSymbolTable(1),
    segment(0xda, [3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0]),
    Buffer.alloc(Math.ceil((3 * blocks) / 4)),
    Buffer.from([0xff, 0xd9]),
  ]);
}

/** The hostile files by name: `title`, the line its page shows, and `pdf`, its bytes. */
export async function hostilePictureFiles() {
  const huge = 20000;
  const short = 8000;
  return {
    // 400 million grey pixels: far past the image limit, so the picture is left out.
    huge: await pictureDocument('A picture of 20000 x 20000 pixels', {
      dict: { Width: huge, Height: huge, ColorSpace: 'DeviceGray', BitsPerComponent: 8, Filter: 'FlateDecode' },
      bytes: deflatedRows(stripedRow(huge, 1, [0x20, 0x90, 0xe0].map(grey)), huge),
    }),
    // Declares 8000 x 8000 RGB pixels (within the image limit, past the canvas limit, so scaled down
    // in the worker) but holds only 300 rows of them.
    short: await pictureDocument('A picture with less data than it declares', {
      dict: { Width: short, Height: short, ColorSpace: 'DeviceRGB', BitsPerComponent: 8, Filter: 'FlateDecode' },
      bytes: deflatedRows(stripedRow(short, 3, [rgb(200, 30, 30), rgb(30, 30, 200)]), 300),
    }),
    // A small picture whose soft mask is 20000 x 20000: the picture is drawn at its mask's size.
    mask: await pictureDocument(
      'A small picture with a huge soft mask',
      { dict: { Width: 2, Height: 2, ColorSpace: 'DeviceRGB', BitsPerComponent: 8, Filter: 'FlateDecode' }, bytes: deflateSync(Buffer.alloc(12, 0x40)) },
      {
        dict: { Width: huge, Height: huge, ColorSpace: 'DeviceGray', BitsPerComponent: 1, Filter: 'FlateDecode' },
        bytes: deflatedRows(Buffer.alloc(huge / 8, 0xf0), huge),
      },
    ),
    // A JPEG of 20000 x 20000 pixels whose picture dictionary says 100 x 100; deflated on top, since
    // its blocks are all zero bytes.
    jpeg: await pictureDocument('A JPEG larger than its picture says', {
      dict: { Width: 100, Height: 100, ColorSpace: 'DeviceRGB', BitsPerComponent: 8, Filter: ['FlateDecode', 'DCTDecode'] },
      bytes: deflateSync(plainJpeg(huge)),
    }),
    // Four pictures of 6000 x 6000 on one page, each within the limits.
    many: await (async () => {
      const doc = await PDFDocument.create();
      const font = await doc.embedFont(StandardFonts.Helvetica);
      const page = doc.addPage([595, 842]);
      const title = 'Four large pictures on one page';
      page.drawText(title, { x: 40, y: 800, size: 18, font });
      const bytes = deflatedRows(stripedRow(6000, 3, [rgb(200, 30, 30), rgb(30, 30, 200)]), 6000);
      for (let i = 0; i < 4; i++) {
        const image = { Type: 'XObject', Subtype: 'Image', Width: 6000, Height: 6000, ColorSpace: 'DeviceRGB', BitsPerComponent: 8, Filter: 'FlateDecode' };
        page.node.setXObject(PDFName.of(`Im${i}`), doc.context.register(doc.context.stream(bytes, image)));
        const [x, y] = [40 + (i % 2) * 265, 60 + Math.floor(i / 2) * 360];
        page.pushOperators(pushGraphicsState(), concatTransformationMatrix(250, 0, 0, 340, x, y), drawObject(`Im${i}`), popGraphicsState());
      }
      return { title, pdf: Buffer.from(await doc.save({ useObjectStreams: false })) };
    })(),
    // A 16-bit CMYK picture of 4500 x 4500 and an 8-bit Lab one of 6000 x 6000: unusual kinds PDF.js
    // converts sample by sample, both past the canvas limit.
    cmyk16: await pictureDocument('A 16-bit CMYK picture of 4500 x 4500 pixels', {
      dict: { Width: 4500, Height: 4500, ColorSpace: 'DeviceCMYK', BitsPerComponent: 16, Filter: 'FlateDecode' },
      bytes: deflatedRows(stripedRow(4500, 8, [Buffer.from([0, 0, 0, 0, 0xff, 0xff, 0, 0]), Buffer.from([0xff, 0xff, 0, 0, 0, 0, 0, 0])]), 4500),
    }),
    lab: await pictureDocument('A Lab picture of 6000 x 6000 pixels', {
      dict: {
        Width: 6000,
        Height: 6000,
        ColorSpace: ['Lab', { WhitePoint: [0.9505, 1, 1.089], Range: [-100, 100, -100, 100] }],
        BitsPerComponent: 8,
        Filter: 'FlateDecode',
      },
      bytes: deflatedRows(stripedRow(6000, 3, [Buffer.from([128, 200, 60]), Buffer.from([200, 40, 220])]), 6000),
    }),
  };
}

/** A grey PNG of `width` x `height` pixels: dark ink strokes on white paper, every row the same. */
export function paperPng(width, height) {
  const row = Buffer.alloc(1 + width, 0xff);
  row[0] = 0; // no filter
  for (let x = 1; x <= width; x += 64) row.fill(0x20, x, Math.min(x + 8, width + 1));
  return png(width, height, 'grey', deflatedRows(row, height));
}
