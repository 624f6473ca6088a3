// Cloud documents: the records the server sends, the rules about them, and the requests for them.
import type { CloudOrigin } from '../core/documentStore'
import type { Bilingual } from '../core/lang'
import type { Stamp } from '../signing/stamp'
import type { ApiClient } from './api'

export type CloudDocument = {
  id: string
  title: string
  status: string
  revision: string | number | null
  updated_at: string
  content?: { kind?: string; file?: unknown } | null
}

export type OrganisationAsset = {
  id: string
  name: string
  type: string
  image: string
  enabled?: boolean
  needs_rendition?: boolean
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value)

/** A record the interface can use: an id and a title as text; the rest filled in when missing. */
export function asDocument(value: unknown): CloudDocument {
  if (!isObject(value) || typeof value.id !== 'string' || value.id === '') throw new Error('the server sent no document record')
  const revision = value.revision
  return {
    id: value.id,
    title: typeof value.title === 'string' ? value.title : '',
    status: typeof value.status === 'string' ? value.status : '',
    revision: typeof revision === 'string' || typeof revision === 'number' ? revision : null,
    updated_at: typeof value.updated_at === 'string' ? value.updated_at : '',
    content: isObject(value.content) ? (value.content as CloudDocument['content']) : null,
  }
}

export function asDocumentList(value: unknown): CloudDocument[] {
  if (!Array.isArray(value)) throw new Error('the server sent no document list')
  return value.map(asDocument)
}

/** Only a stored PDF can be signed in the cloud and is downloaded as it is. */
export const isSignable = (record: Pick<CloudDocument, 'content'>) => record.content?.kind === 'pdf' && !!record.content.file

export type StatusGroup = 'awaiting' | 'signed' | 'closed' | 'draft'

const groups: Record<string, StatusGroup> = {
  sent: 'awaiting',
  viewed: 'awaiting',
  partially_signed: 'awaiting',
  signed: 'signed',
  completed: 'signed',
  accepted: 'signed',
  cancelled: 'closed',
  expired: 'closed',
  rejected: 'closed',
}

export const statusGroup = (status: string): StatusGroup => (Object.hasOwn(groups, status) ? groups[status] : 'draft')

export const statusLabels: Record<StatusGroup, Bilingual> = {
  awaiting: { en: 'Awaiting signature', he: 'ממתין לחתימה' },
  signed: { en: 'Signed', he: 'חתום' },
  closed: { en: 'Closed', he: 'סגור' },
  draft: { en: 'In progress', he: 'בעבודה' },
}

export const EDITABLE_STATUSES = ['draft', 'pending_approval', 'ready', 'approved']

export function cloudOrigin(record: CloudDocument, tenantId: string | null | undefined): CloudOrigin {
  return {
    kind: 'cloud',
    documentId: record.id,
    revision: record.revision,
    signable: isSignable(record),
    tenantId: tenantId || null,
    status: record.status,
  }
}

/** Newest first by the text of `updated_at`; equal texts keep the server's order. */
export const sortByUpdated = (records: CloudDocument[]) =>
  records.slice().sort((a, b) => (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0))

/** Two decimals, halves upward (toward +∞), in double precision. */
export const roundPlacement = (value: number) => Math.floor(value * 100 + 0.5) / 100

export type Placement = { page: number; x: number; y: number; width: number; height: number }
export type SignGroup = { assetId: string; stamps: Stamp[]; placements: Placement[] }

/** One group per organisation signature, in the order each first occurs; items keep their list order. */
export function signGroups(stamps: readonly Stamp[]): SignGroup[] {
  const byAsset = new Map<string, SignGroup>()
  for (const stamp of stamps) {
    if (stamp.assetId === undefined) continue
    let group = byAsset.get(stamp.assetId)
    if (!group) {
      group = { assetId: stamp.assetId, stamps: [], placements: [] }
      byAsset.set(stamp.assetId, group)
    }
    group.stamps.push(stamp)
    group.placements.push({
      page: stamp.page,
      x: roundPlacement(stamp.x),
      y: roundPlacement(stamp.y),
      width: roundPlacement(stamp.width),
      height: roundPlacement(stamp.height),
    })
  }
  return [...byAsset.values()]
}

/** The assets that can be offered: enabled, with a rendition, and a PNG picture; in the server's order. */
export function offeredAssets(value: unknown): OrganisationAsset[] {
  if (!Array.isArray(value)) throw new Error('the server sent no signature list')
  return value.filter(
    (asset): asset is OrganisationAsset =>
      isObject(asset) &&
      typeof asset.id === 'string' &&
      asset.enabled === true &&
      (asset.needs_rendition === false || asset.needs_rendition === undefined || asset.needs_rendition === null) &&
      typeof asset.image === 'string' &&
      asset.image.startsWith('data:image/png'),
  ).map((asset) => ({ ...asset, name: typeof asset.name === 'string' ? asset.name : '', type: typeof asset.type === 'string' ? asset.type : '' }))
}

const documentPath = (id: string) => '/documents/' + id

export function documentRequests(api: ApiClient) {
  return {
    list: async (search: string, signal?: AbortSignal) => asDocumentList(await api.getJson('/documents', { q: search.trim() }, { signal })),
    get: async (id: string) => asDocument(await api.getJson(documentPath(id))),
    download: (record: CloudDocument) => api.download(documentPath(record.id) + (isSignable(record) ? '/file' : '/export.pdf')),
    upload: async (bytes: Uint8Array, fileName: string, title: string) =>
      asDocument(await api.upload('/documents/upload', { bytes, name: fileName, type: 'application/pdf' }, [['title', title]])),
    organisationSignatures: async () => offeredAssets(await api.getJson('/signature-assets')),
    sign: async (id: string, body: { revision: CloudDocument['revision']; asset_id: string; placements: Placement[] }) =>
      asDocument(await api.postJson(documentPath(id) + '/pdf/sign', body, { timeoutMs: 120_000 })),
  }
}
