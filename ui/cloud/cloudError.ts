// How any failure of a cloud call reads on screen.
import { same, type Bilingual } from '../core/lang'
import { ApiError } from './api'

export const cloudErrorTexts = {
  network: { en: "Can't reach the Nibora server", he: 'אין חיבור לשרת של Nibora' },
  timeout: { en: "The server didn't answer in time", he: 'השרת לא ענה בזמן' },
  generic: { en: 'Something went wrong — try again', he: 'משהו השתבש, נסו שוב' },
} satisfies Record<string, Bilingual>

export function cloudErrorText(error: unknown): Bilingual {
  if (error instanceof ApiError) {
    if (error.code === 'network') return cloudErrorTexts.network
    if (error.code === 'timeout') return cloudErrorTexts.timeout
    if (error.message && !error.message.startsWith('HTTP ')) return same(error.message)
  }
  return cloudErrorTexts.generic
}

/** A failure as one log line: never the request's headers or body, so no token or password. */
export function describeFailure(error: unknown): string {
  if (error instanceof ApiError) return `${error.status} ${error.code}: ${error.message}`
  return error instanceof Error ? error.message : String(error)
}
