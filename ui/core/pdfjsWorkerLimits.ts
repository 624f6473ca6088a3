// PDF.js leaves out a picture of more pixels than its `maxImageSize`, but it counts them from the
// picture's own dictionary only, before decoding. Two kinds of picture pass that count and are then
// decoded at a size it never saw:
// - a picture with a soft mask or mask larger than itself is drawn at the mask's size (a 2 × 2 picture
//   with a 20000 × 20000 mask took the web process to 9.8 GB);
// - a JPEG is decoded at the size its own frame header gives, whatever the dictionary says (a 3 KB
//   file declaring 100 × 100 held 20000 × 20000 and cost 800 MB per colour component).
// The limit also holds for one picture, not for a page: PDF.js decodes a page's pictures side by side,
// and scaling one down in the worker holds several copies of it (four 8192 × 8192 pictures on one page
// took the web process to 3.6 GB). Pictures of more than a million pixels are therefore decoded one
// after another, each after the one before has been scaled down and handed over.
// The app's build adds these to the worker's source. Each change must find its place exactly once,
// so that a new PDF.js version that moved the code fails the build instead of dropping a limit.

type SourceChange = { what: string; find: string; replace: string }

export const workerSourceChanges: SourceChange[] = [
  {
    what: 'the drawn size of a picture with a mask',
    find: '    if (maxImageSize !== -1 && w * h > maxImageSize) {\n',
    replace: '    if (maxImageSize !== -1 && niboraDrawnPixels(dict, w, h) > maxImageSize) {\n',
  },
  {
    what: 'the decoding of a picture',
    find: '    }).then(async imageObj => {\n      imgData = await imageObj.createImageData(false, isOffscreenCanvasSupported);\n',
    replace:
      '    }).then(async imageObj => {\n' +
      '      imgData = await niboraDecodeInTurn(niboraDrawnPixels(dict, w, h), () => imageObj.createImageData(false, isOffscreenCanvasSupported));\n',
  },
  {
    what: "a JPEG frame's size",
    find: 'function prepareComponents(frame) {\n',
    replace:
      'function prepareComponents(frame) {\n' +
      '  if (frame.samplesPerLine * frame.scanLines > NIBORA_MAX_IMAGE_PIXELS) {\n' +
      '    throw new JpegError("the picture is larger than the image limit");\n' +
      '  }\n',
  },
]

/** Module-level helpers the changes use; `limit` is the app's image limit. */
function helpers(limit: number): string {
  return `const NIBORA_MAX_IMAGE_PIXELS = ${limit};
// A picture is drawn at the largest width and height of itself, its soft mask and its mask.
function niboraDrawnPixels(dict, w, h) {
  let width = w;
  let height = h;
  for (const key of ["SMask", "Mask"]) {
    const part = dict.get(key)?.dict;
    if (!part) continue;
    const partWidth = part.get("W", "Width");
    const partHeight = part.get("H", "Height");
    if (Number.isFinite(partWidth)) width = Math.max(width, partWidth);
    if (Number.isFinite(partHeight)) height = Math.max(height, partHeight);
  }
  return width * height;
}
// Large pictures are decoded one at a time, in the order they were asked for; a failed one lets the next go.
let niboraDecoding = Promise.resolve();
function niboraDecodeInTurn(pixels, decode) {
  if (pixels <= 1000000) return decode();
  const turn = niboraDecoding.then(decode);
  niboraDecoding = turn.then(() => {}, () => {});
  return turn;
}
`
}

/** The worker's source with the counts added; throws when a change does not find its one place. */
export function limitWorkerSource(source: string, limit: number): string {
  let code = source
  for (const change of workerSourceChanges) {
    const at = code.indexOf(change.find)
    if (at < 0 || code.indexOf(change.find, at + 1) >= 0) {
      throw new Error(`PDF.js worker: the place for ${change.what} was not found exactly once; check this PDF.js version`)
    }
    code = code.slice(0, at) + change.replace + code.slice(at + change.find.length)
  }
  return helpers(limit) + code
}
