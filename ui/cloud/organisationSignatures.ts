// Organisation signatures as the signatures panel offers them: type labels, the stamp kind, the armed item.
import type { Bilingual } from '../core/lang'
import { loadImage } from '../core/utils'
import type { ArmedItem, ImageStampKind } from '../signing/stamp'
import type { OrganisationAsset } from './documents'

export type OrganisationSignature = { id: string; name: string; type: string; image: string; ratio: number }

export const assetTypeLabels: Record<string, Bilingual> = {
  personal_signature: { en: 'Personal signature', he: 'חתימה אישית' },
  short_signature: { en: 'Short signature', he: 'חתימה מקוצרת' },
  initials: { en: 'Initials', he: 'ראשי תיבות' },
  company_signature: { en: 'Company signature', he: 'חתימת חברה' },
  company_stamp: { en: 'Company stamp', he: 'חותמת חברה' },
  seal: { en: 'Seal', he: 'חותמת' },
}

const otherType: Bilingual = { en: 'Organization signature', he: 'חתימת ארגון' }

export const assetTypeLabel = (type: string): Bilingual => (Object.hasOwn(assetTypeLabels, type) ? assetTypeLabels[type] : otherType)

/** A type that names a stamp, or a seal, is placed as a stamp; initials as initials; the rest as a signature. */
export function assetKind(type: string): ImageStampKind {
  if (type.includes('stamp') || type === 'seal') return 'stamp'
  if (type === 'initials') return 'initials'
  return 'signature'
}

export function armedFromAsset(asset: OrganisationSignature): ArmedItem {
  return { kind: assetKind(asset.type), image: asset.image, ratio: asset.ratio, assetId: asset.id, label: asset.name }
}

/** Width ÷ height of the decoded picture; 3 when it can't be decoded. */
export async function pictureRatio(image: string): Promise<number> {
  try {
    const decoded = await loadImage(image)
    return decoded.naturalWidth > 0 && decoded.naturalHeight > 0 ? decoded.naturalWidth / decoded.naturalHeight : 3
  } catch {
    return 3
  }
}

export async function withRatios(assets: OrganisationAsset[]): Promise<OrganisationSignature[]> {
  return Promise.all(
    assets.map(async (asset) => ({ id: asset.id, name: asset.name, type: asset.type, image: asset.image, ratio: await pictureRatio(asset.image) })),
  )
}
