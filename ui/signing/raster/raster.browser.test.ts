import '../../core/theme.css'
import { describe, expect, it } from 'vitest'
import { loadImage } from '../../core/utils'
import { inkBounds, type Raster } from './pixels'
import { cleanPhonePicture, pictureToSignature } from './pictureToSignature'
import { textBoxRaster } from './textBoxRaster'
import { todayText } from './textRules'
import { createSurface, trimToInk } from './trimToInk'
import { signatureFonts, typedSignature } from './typedSignature'

async function pixelsOf(dataUrl: string): Promise<Raster> {
  const image = await loadImage(dataUrl)
  const { context } = createSurface(image.naturalWidth, image.naturalHeight)
  context.drawImage(image, 0, 0)
  return context.getImageData(0, 0, image.naturalWidth, image.naturalHeight)
}

const at = (raster: Raster, x: number, y: number) => [...raster.data.subarray((y * raster.width + x) * 4, (y * raster.width + x) * 4 + 4)]

/** A picture on white paper with 10-pixel ink squares in its four corners. */
function paperWithCornerInk(width: number, height: number, ink = '#000'): string {
  const { canvas, context } = createSurface(width, height)
  context.fillStyle = '#fff'
  context.fillRect(0, 0, width, height)
  context.fillStyle = ink
  for (const [x, y] of [[0, 0], [width - 10, 0], [0, height - 10], [width - 10, height - 10]]) context.fillRect(x, y, 10, 10)
  return canvas.toDataURL('image/png')
}

/** How many ink pixels each column holds, left to right. */
function columnInk(raster: Raster): number[] {
  return Array.from({ length: raster.width }, (_, x) => {
    let count = 0
    for (let y = 0; y < raster.height; y++) if (raster.data[(y * raster.width + x) * 4 + 3] > 8) count++
    return count
  })
}

describe('trim to ink on a surface', () => {
  it('crops to the ink plus the margin and keeps the pixels; nothing for an empty surface', () => {
    const { canvas, context } = createSurface(100, 80)
    expect(trimToInk(canvas, 4)).toBeNull()
    context.fillStyle = 'rgb(200, 10, 10)'
    context.fillRect(30, 20, 10, 5)
    const trimmed = trimToInk(canvas, 4)!
    expect([trimmed.width, trimmed.height]).toEqual([18, 13])
    const pixels = trimmed.getContext('2d')!.getImageData(0, 0, 18, 13)
    expect(at(pixels, 4, 4)).toEqual([200, 10, 10, 255])
    expect(at(pixels, 3, 3)[3]).toBe(0)
  })
})

describe('typed signature', () => {
  const [hand, marker, plain] = signatureFonts

  it('draws the name in the loaded font, cropped with an 8-pixel margin', async () => {
    for (const font of [hand, marker, plain]) {
      const signature = (await typedSignature('Dana', font.stack, font.weight, '#1f3fd1'))!
      const pixels = await pixelsOf(signature.image)
      expect(signature.image.startsWith('data:image/png;base64,')).toBe(true)
      expect(signature.ratio).toBeCloseTo(pixels.width / pixels.height, 9)
      expect(inkBounds(pixels, 0)).toMatchObject({ left: 8, top: 8, width: pixels.width - 16, height: pixels.height - 16 })
      expect(document.fonts.check(`${font.weight} 120px ${font.stack}`, 'Dana')).toBe(true)
    }
    expect(await typedSignature('   ', hand.stack, hand.weight, '#000')).toBeNull()
  })

  it('lays out a name with a Hebrew letter right to left, a Latin name left to right', async () => {
    // In a right-to-left line the first word ("Jonathan") stands on the right; left to right it stands on the left.
    const mixed = columnInk(await pixelsOf((await typedSignature('Jonathan דן', marker.stack, marker.weight, '#000'))!.image))
    const latin = columnInk(await pixelsOf((await typedSignature('Jonathan', marker.stack, marker.weight, '#000'))!.image))
    expect(mixed.length).toBeGreaterThan(latin.length + 20)
    const difference = (slice: number[]) => slice.reduce((sum, count, i) => sum + Math.abs(count - latin[i]), 0)
    const onRight = difference(mixed.slice(mixed.length - latin.length))
    const onLeft = difference(mixed.slice(0, latin.length))
    expect(onRight * 5).toBeLessThan(onLeft)
    expect(document.fonts.check(`${marker.weight} 120px ${marker.stack}`, 'דן')).toBe(true)
  })
})

describe('picture to signature', () => {
  it('reduces a 4000 × 3000 picture to 1600 × 1200 and keeps an 800 × 600 one at its size', async () => {
    for (const [width, height, w, h] of [[4000, 3000, 1600, 1200], [800, 600, 800, 600]]) {
      const signature = (await pictureToSignature(paperWithCornerInk(width, height)))!
      const pixels = await pixelsOf(signature.image)
      expect([pixels.width, pixels.height]).toEqual([w, h])
    }
  })

  it('makes the paper transparent, keeps the ink colour and crops with a 4-pixel margin', async () => {
    const { canvas, context } = createSurface(300, 200)
    context.fillStyle = '#fff'
    context.fillRect(0, 0, 300, 200)
    context.fillStyle = 'rgb(20, 40, 160)'
    context.fillRect(100, 50, 40, 20)
    context.fillStyle = 'rgb(188, 187, 187)' // luminance about 187.3: about half the alpha stays
    context.fillRect(140, 50, 20, 20)
    const signature = (await pictureToSignature(canvas.toDataURL('image/png')))!
    const pixels = await pixelsOf(signature.image)
    expect([pixels.width, pixels.height]).toEqual([68, 28])
    expect(at(pixels, 0, 0)[3]).toBe(0)
    expect(at(pixels, 10, 10)).toEqual([20, 40, 160, 255])
    expect(at(pixels, 54, 10)[3]).toBeGreaterThanOrEqual(125)
    expect(at(pixels, 54, 10)[3]).toBeLessThanOrEqual(131)
  })

  it('gives nothing for blank paper and fails for a picture that cannot be decoded', async () => {
    const { canvas, context } = createSurface(50, 50)
    context.fillStyle = '#f4f4f4'
    context.fillRect(0, 0, 50, 50)
    expect(await pictureToSignature(canvas.toDataURL('image/jpeg'))).toBeNull()
    await expect(pictureToSignature('data:image/png;base64,bm90IGEgcGljdHVyZQ==')).rejects.toThrow()
  })
})

describe('phone picture cleanup', () => {
  it('crops to the ink with an 8-pixel margin, and keeps a picture without ink as received', async () => {
    const { canvas, context } = createSurface(400, 300)
    context.fillRect(100, 100, 50, 20)
    const cleaned = await cleanPhonePicture(canvas.toDataURL('image/png'))
    expect(cleaned.ratio).toBeCloseTo(66 / 36, 9)
    const blank = createSurface(400, 300).canvas.toDataURL('image/png')
    expect(await cleanPhonePicture(blank)).toEqual({ image: blank, ratio: 4 / 3 })
  })
})

describe('text box raster', () => {
  it('draws three lines on a 400 × 218 surface, 54.5 units high, aligned to the start edge', async () => {
    for (const dir of ['rtl', 'ltr'] as const) {
      const raster = await textBoxRaster('Alpha\nBeta\nGamma', 100, 12, dir, '#181c27')
      const pixels = await pixelsOf(raster.image)
      expect([pixels.width, pixels.height, raster.height]).toEqual([400, 218, 54.5])
      const ink = inkBounds(pixels, 0)!
      // The ink of the third line reaches below two lines of 64.8 pixels.
      expect(ink.top + ink.height).toBeGreaterThan(12 + 2 * 64.8 + 20)
      if (dir === 'ltr') expect(ink.left).toBeGreaterThanOrEqual(12)
      if (dir === 'ltr') expect(ink.left).toBeLessThan(20)
      if (dir === 'rtl') expect(ink.left + ink.width).toBeLessThanOrEqual(388)
      if (dir === 'rtl') expect(ink.left + ink.width).toBeGreaterThan(380)
    }
  })

  it('wraps long text inside the margins and grows by one line height per line', async () => {
    const text = 'שלום עולם זה טקסט ארוך שצריך לעבור לשורות אחדות בתוך התיבה'
    const raster = await textBoxRaster(text, 100, 12, 'rtl', '#000')
    const pixels = await pixelsOf(raster.image)
    const lines = Math.round((pixels.height - 24) / 64.8)
    expect(lines).toBeGreaterThanOrEqual(3)
    expect(pixels.height).toBe(Math.round(lines * 64.8 + 24))
    const ink = inkBounds(pixels, 0)!
    expect(ink.left).toBeGreaterThanOrEqual(12)
    expect(ink.left + ink.width).toBeLessThanOrEqual(388)
  })

  it('an empty text gives one blank line', async () => {
    const raster = await textBoxRaster('', 50, 10, 'rtl', '#000')
    const pixels = await pixelsOf(raster.image)
    expect([pixels.width, pixels.height, inkBounds(pixels, 0)]).toEqual([200, 78, null])
  })
})

it("today's date as this web view formats it", () => {
  const day = new Date(2025, 11, 4)
  expect([todayText('he', day), todayText('en', day)]).toEqual(['04.12.2025', '04/12/2025'])
})
