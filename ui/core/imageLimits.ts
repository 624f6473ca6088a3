// The largest picture the app decodes, wherever a picture comes from (a PDF page, a photo of a signature).

/**
 * 8192 × 8192 pixels: twice an A4 page scanned at 600 dpi, and 256 MB once decoded to RGBA. A picture
 * of more pixels is left out of a page, and refused as a signature photo, before it is decoded.
 */
export const MAX_IMAGE_PIXELS = 8192 * 8192
