import { describe, expect, it } from 'vitest'
import { defaultImageSize, kindOfOrganisationType, placementBox, stampFromArmed, type ArmedItem } from './stamp'

const signature = (ratio: number): ArmedItem => ({ kind: 'signature', image: 'data:image/png;base64,AA', ratio, label: 'Dana' })

describe('default image size', () => {
  it.each([
    ['signature', 3, 170, 170 / 3],
    ['signature', 2, 120, 60],
    ['signature', 4, 170, 42.5],
    ['initials', 1, 40, 40],
    ['initials', 4, 80, 20],
    ['stamp', 1, 120, 120],
    ['stamp', 0.5, 60, 120],
  ] as const)('%s of ratio %d is %d × %d', (kind, ratio, width, height) => {
    const size = defaultImageSize(kind, ratio)
    expect(size.width).toBeCloseTo(width, 9)
    expect(size.height).toBeCloseTo(height, 9)
  })
})

describe('placement box', () => {
  it.each([
    // name, item, click, page, expected box
    ['centred on the click', signature(2), [300, 400], [600, 800], { x: 240, y: 370, width: 120, height: 60 }],
    ['pushed in at the left edge', signature(3), [10, 400], [600, 800], { x: 0, y: 400 - 170 / 6, width: 170, height: 170 / 3 }],
    ['pushed in at the bottom-right corner', signature(2), [600, 800], [600, 800], { x: 480, y: 740, width: 120, height: 60 }],
    ['a page narrower than the picture keeps its size, x = 0', signature(2), [50, 50], [100, 800], { x: 0, y: 20, width: 120, height: 60 }],
    ['rtl text box starts left of the click, clamped', { kind: 'textbox', image: '', ratio: 0, label: 'T', dir: 'rtl' }, [150, 300], [600, 800], { x: 0, y: 288.9, width: 200, height: 22.2 }],
    ['text box without direction counts as rtl', { kind: 'textbox', image: '', ratio: 0, label: 'T' }, [450, 300], [600, 800], { x: 250, y: 288.9, width: 200, height: 22.2 }],
    ['ltr text box starts at the click', { kind: 'textbox', image: '', ratio: 0, label: 'T', dir: 'ltr' }, [150, 300], [600, 800], { x: 150, y: 288.9, width: 200, height: 22.2 }],
    ['ltr text box pushed in at the right edge', { kind: 'textbox', image: '', ratio: 0, label: 'T', dir: 'ltr' }, [590, 5], [600, 800], { x: 400, y: 0, width: 200, height: 22.2 }],
    ['text box on a narrow page is as wide as the page', { kind: 'textbox', image: '', ratio: 0, label: 'T', dir: 'ltr' }, [100, 300], [150, 800], { x: 0, y: 288.9, width: 150, height: 22.2 }],
  ] as [string, ArmedItem, [number, number], [number, number], Record<string, number>][])('%s', (_name, item, [px, py], [w, h], expected) => {
    const box = placementBox(item, { x: px, y: py }, w, h)
    for (const key of Object.keys(expected)) expect(box[key as keyof typeof box]).toBeCloseTo(expected[key], 9)
  })
})

describe('stamp from the armed item', () => {
  const box = { x: 1, y: 2, width: 3, height: 4 }

  it('copies the picture and the organisation asset for image kinds', () => {
    expect(stampFromArmed({ ...signature(2), assetId: 'A-17' }, 3, box)).toEqual({
      page: 3, kind: 'signature', image: 'data:image/png;base64,AA', ratio: 2, assetId: 'A-17', ...box,
    })
    expect(stampFromArmed(signature(2), 1, box)).not.toHaveProperty('assetId')
  })

  it.each([
    ['an empty text box follows its text', { text: undefined, dir: undefined }, { text: '', dir: 'rtl', autoDir: true }],
    ['empty text counts as none', { text: '', dir: 'ltr' }, { text: '', dir: 'ltr', autoDir: true }],
    ["today's date keeps its direction", { text: '04/12/2025', dir: 'ltr' }, { text: '04/12/2025', dir: 'ltr', autoDir: false }],
  ] as const)('%s', (_name, armed, expected) => {
    const stamp = stampFromArmed({ kind: 'textbox', image: '', ratio: 0, label: 'T', ...armed }, 2, box)
    expect(stamp).toEqual({ page: 2, kind: 'textbox', image: '', ratio: 0, ...box, fontSize: 12, color: '#181c27', ...expected })
  })
})

it.each([
  ['initials', 'initials'],
  ['company_stamp', 'stamp'],
  ['stamp', 'stamp'],
  ['seal', 'stamp'],
  ['signature', 'signature'],
  ['approval', 'signature'],
] as const)('organisation type %s is placed as %s', (type, kind) => {
  expect(kindOfOrganisationType(type)).toBe(kind)
})
