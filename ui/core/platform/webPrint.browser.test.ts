import { afterEach, describe, expect, it, vi } from 'vitest'
import { webPrint } from './webPrint'

afterEach(() => vi.restoreAllMocks())

async function jpeg(): Promise<Uint8Array> {
  const canvas = new OffscreenCanvas(20, 30)
  canvas.getContext('2d')!.fillRect(0, 0, 10, 10)
  return new Uint8Array(await (await canvas.convertToBlob({ type: 'image/jpeg' })).arrayBuffer())
}

describe('printing in a browser tab', () => {
  it('puts each page on a sheet of its own size, prints, and leaves nothing behind', async () => {
    const picture = await jpeg()
    const rendered: Array<[number, number, string]> = []
    let seen: { sheets: number; sizes: string[]; loaded: boolean; rules: string } | null = null
    vi.spyOn(window, 'print').mockImplementation(() => {
      const images = [...document.querySelectorAll<HTMLImageElement>('.print-sheets img')]
      seen = {
        sheets: images.length,
        sizes: images.map((img) => `${img.className} ${getComputedStyle(img).width} ${getComputedStyle(img).height}`),
        loaded: images.every((img) => img.complete && img.naturalWidth > 0),
        rules: [...document.querySelectorAll('style')].map((s) => s.textContent).join('\n'),
      }
    })
    const outcome = await webPrint({
      title: 't.pdf',
      pages: [{ width: 612, height: 792 }, { width: 792, height: 612 }, { width: 612, height: 792 }],
      render: async (n, ppi, mime) => {
        rendered.push([n, ppi, mime])
        return picture
      },
    })
    expect(outcome).toBe('printed')
    expect(rendered).toEqual([[1, 200, 'image/jpeg'], [2, 200, 'image/jpeg'], [3, 200, 'image/jpeg']])
    expect(seen).not.toBeNull()
    const shown = seen!
    expect(shown.sheets).toBe(3)
    expect(shown.loaded).toBe(true)
    // Two page sizes, two named sheets; 612 pt = 816 px.
    expect(shown.sizes).toEqual(['nibora-sheet-0 816px 1056px', 'nibora-sheet-1 1056px 816px', 'nibora-sheet-0 816px 1056px'])
    expect(shown.rules).toContain('@page nibora-sheet-1 { size: 792pt 612pt; margin: 0 }')
    expect(document.querySelector('.print-sheets')).toBeNull()
  })
})
