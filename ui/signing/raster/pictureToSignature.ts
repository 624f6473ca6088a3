// Pictures that become signatures: a photo of a signature on paper, and a signature drawn on a phone.
import { MAX_IMAGE_PIXELS } from '../../core/imageLimits'
import { loadImage } from '../../core/utils'
import { paperToTransparent, reducedSize } from './pixels'
import { createSurface, signatureImageOf, trimToInk, type SignatureImage } from './trimToInk'

const pictureMargin = 4
const phoneMargin = 8

/**
 * The picture, with its size read from its header; its pixels are decoded only when it is drawn, so a
 * picture past the image limit is refused before it can take hundreds of megabytes or more.
 */
async function loadPicture(dataUrl: string): Promise<HTMLImageElement> {
  const picture = await loadImage(dataUrl)
  const { naturalWidth: width, naturalHeight: height } = picture
  if (width * height > MAX_IMAGE_PIXELS) throw new Error(`the picture has ${width} × ${height} pixels, more than can be decoded`)
  return picture
}

/** A photo of a signature on paper: reduced, paper made transparent, cropped. Rejects when it can't be decoded. */
export async function pictureToSignature(dataUrl: string): Promise<SignatureImage | null> {
  const picture = await loadPicture(dataUrl)
  const size = reducedSize(picture.naturalWidth, picture.naturalHeight)
  const { canvas, context } = createSurface(size.width, size.height)
  context.imageSmoothingEnabled = true
  context.imageSmoothingQuality = 'high'
  context.drawImage(picture, 0, 0, size.width, size.height)
  const pixels = context.getImageData(0, 0, size.width, size.height)
  paperToTransparent(pixels)
  context.putImageData(pixels, 0, 0)
  const trimmed = trimToInk(canvas, pictureMargin)
  return trimmed && signatureImageOf(trimmed)
}

/** A signature drawn on a phone, cropped to its ink; without ink it is kept as received. */
export async function cleanPhonePicture(dataUrl: string): Promise<SignatureImage> {
  const picture = await loadPicture(dataUrl)
  const { canvas, context } = createSurface(picture.naturalWidth, picture.naturalHeight)
  context.drawImage(picture, 0, 0)
  const trimmed = trimToInk(canvas, phoneMargin)
  return trimmed ? signatureImageOf(trimmed) : { image: dataUrl, ratio: picture.naturalWidth / picture.naturalHeight }
}
