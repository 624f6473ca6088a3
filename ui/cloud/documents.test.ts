// The rules about cloud documents: signability, status groups, rounding, grouping, the asset filter, sorting.
import { describe, expect, it } from 'vitest'
import type { Stamp } from '../signing/stamp'
import { cloudOrigin, isSignable, offeredAssets, roundPlacement, signGroups, sortByUpdated, statusGroup, type CloudDocument } from './documents'
import { assetKind } from './organisationSignatures'

const record = (fields: Partial<CloudDocument>): CloudDocument => ({ id: 'd1', title: 't', status: 'draft', revision: 7, updated_at: '', content: null, ...fields })

describe('signable', () => {
  it.each([
    [{ kind: 'pdf', file: { name: 'a.pdf' } }, true],
    [{ kind: 'pdf', file: null }, false],
    [{ kind: 'pdf' }, false],
    [{ kind: 'form', file: { name: 'a.pdf' } }, false],
    [null, false],
  ])('%j → %s', (content, signable) => {
    expect(isSignable(record({ content }))).toBe(signable)
  })

  it('the cloud origin carries the id, revision, status, signability and the organisation of the moment', () => {
    expect(cloudOrigin(record({ revision: 'r-3', status: 'sent', content: { kind: 'pdf', file: true } }), 'tn_1')).toEqual({
      kind: 'cloud', documentId: 'd1', revision: 'r-3', signable: true, tenantId: 'tn_1', status: 'sent',
    })
    expect(cloudOrigin(record({}), '').tenantId).toBeNull()
  })
})

it.each([
  ['sent', 'awaiting'], ['viewed', 'awaiting'], ['partially_signed', 'awaiting'],
  ['signed', 'signed'], ['completed', 'signed'], ['accepted', 'signed'],
  ['cancelled', 'closed'], ['expired', 'closed'], ['rejected', 'closed'],
  ['draft', 'draft'], ['approved', 'draft'], ['something_new', 'draft'], ['constructor', 'draft'], ['', 'draft'],
])('status %s is in the group %s', (status, group) => {
  expect(statusGroup(status)).toBe(group)
})

it.each([
  [123.456, 123.46], [10.004, 10], [0.125, 0.13], [1.005, 1] /* 100.49999… in double precision */, [-0.125, -0.12], [42, 42],
])('a placement value %s is sent as %s', (value, sent) => {
  expect(roundPlacement(value)).toBe(sent)
})

it('groups placed items by organisation signature in first-seen order, items in list order', () => {
  const stamp = (id: string, assetId: string | undefined, x: number): Stamp =>
    ({ id, page: 1, kind: 'signature', image: 'data:', ratio: 3, assetId, x, y: 10.004, width: 100, height: 33.333 })
  const groups = signGroups([stamp('s1', 'A', 1), stamp('s2', 'B', 2), stamp('s3', 'A', 3.333)])
  expect(groups.map((g) => [g.assetId, g.stamps.map((s) => s.id)])).toEqual([['A', ['s1', 's3']], ['B', ['s2']]])
  expect(groups[0].placements).toEqual([
    { page: 1, x: 1, y: 10, width: 100, height: 33.33 },
    { page: 1, x: 3.33, y: 10, width: 100, height: 33.33 },
  ])
})

it('offers only enabled assets with a rendition and a PNG picture, in the server order', () => {
  const png = 'data:image/png;base64,AAAA'
  const offered = offeredAssets([
    { id: 'a', name: 'A', type: 'seal', image: png, enabled: true, needs_rendition: false },
    { id: 'b', name: 'B', type: 'seal', image: png, enabled: false },
    { id: 'c', name: 'C', type: 'seal', image: png, enabled: true, needs_rendition: true },
    { id: 'd', name: 'D', type: 'seal', image: 'data:image/jpeg;base64,AAAA', enabled: true },
    { id: 'e', name: 'E', type: 'initials', image: png, enabled: true },
    'not an asset',
  ])
  expect(offered.map((asset) => asset.id)).toEqual(['a', 'e'])
  expect(() => offeredAssets({ assets: [] })).toThrow()
})

it.each([
  ['personal_signature', 'signature'], ['short_signature', 'signature'], ['company_signature', 'signature'],
  ['initials', 'initials'], ['company_stamp', 'stamp'], ['seal', 'stamp'], ['rubber_stamp_2', 'stamp'], ['other', 'signature'],
])('an asset of type %s is placed as %s', (type, kind) => {
  expect(assetKind(type)).toBe(kind)
})

it('sorts newest first by the text of updated_at, keeping the server order of equal times', () => {
  const sorted = sortByUpdated([
    record({ id: 'old', updated_at: '2026-01-01T00:00:00Z' }),
    record({ id: 'same-1', updated_at: '2026-03-01T00:00:00Z' }),
    record({ id: 'new', updated_at: '2026-05-01T00:00:00Z' }),
    record({ id: 'same-2', updated_at: '2026-03-01T00:00:00Z' }),
  ])
  expect(sorted.map((r) => r.id)).toEqual(['new', 'same-1', 'same-2', 'old'])
})
