// Pictures that become signatures: a photo of a signature on paper, and a signature drawn on a phone.
import { loadImage } from '../../core/utils'
import { paperToTransparent, reducedSize } from './pixels'
import { createSurface, signatureImageOf, trimToInk, type SignatureImage } from './trimToInk'

const pictureMargin = 4
const phoneMargin = 8

/** A photo of a signature on paper: reduced, paper made transparent, cropped. Rejects when it can't be decoded. */
export async function pictureToSignature(dataUrl: string): Promise<SignatureImage | null> {
  const picture = await loadImage(dataUrl)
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
  const picture = await loadImage(dataUrl)
  const { canvas, context } = createSurface(picture.naturalWidth, picture.naturalHeight)
  context.drawImage(picture, 0, 0)
  const trimmed = trimToInk(canvas, phoneMargin)
  return trimmed ? signatureImageOf(trimmed) : { image: dataUrl, ratio: picture.naturalWidth / picture.naturalHeight }
}
