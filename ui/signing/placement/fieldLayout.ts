// How the text box field is laid out so that its lines stand where the raster draws them.
//
// WebKit gives every line a whole number of pixels (a 16.2 px line is 16 px tall), so a field laid
// out at the screen size drifts from the raster by a fraction of a pixel per line. The field is laid
// out instead at the nearest larger size whose line is a whole number of pixels, and shrunk back to
// the screen size by a transform: its lines then fall exactly every fontSize × line height × scale.

/** Line heights this close to a whole number of pixels are taken as whole. */
const wholeTolerance = 1e-6

/**
 * The factor (at least 1) by which the field is laid out larger than it is shown: its line,
 * `linePixels` × the factor, is a whole number of pixels.
 */
export function fieldLayoutScale(linePixels: number): number {
  if (!(linePixels > 0) || !Number.isFinite(linePixels)) return 1
  const whole = Math.round(linePixels)
  if (whole > 0 && Math.abs(linePixels - whole) < wholeTolerance) return 1
  return Math.ceil(linePixels) / linePixels
}
