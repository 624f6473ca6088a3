// How the kinds of saved signatures are named in the panel, the dialog and default names.
import type { Bilingual } from '../core/lang'
import type { SignatureKind } from './signatureLibrary'

export const signatureKinds: readonly SignatureKind[] = ['signature', 'initials', 'stamp']

export const kindLabels: Record<SignatureKind, Bilingual> = {
  signature: { en: 'Signature', he: 'חתימה' },
  initials: { en: 'Initials', he: 'ראשי תיבות' },
  stamp: { en: 'Stamp', he: 'חותמת' },
}

/** The name a signature received from a phone gets when the user left the name blank. */
export function phoneDefaultName(kind: SignatureKind): Bilingual {
  return { en: `${kindLabels[kind].en} from phone`, he: `${kindLabels[kind].he} מהטלפון` }
}
