// The assistant's requests: a question, a fill and a restore, each on the open cloud document.
import type { ApiClient } from '../api'
import { asDocument, type CloudDocument } from '../documents'
import { asAnswer, asFillAnswer, type FillProposal } from './rules'

const documentPath = (id: string) => '/documents/' + id

export type AssistantRequests = ReturnType<typeof assistantRequests>

export function assistantRequests(api: ApiClient) {
  return {
    ask: async (id: string, question: string) => asAnswer(await api.postJson(documentPath(id) + '/pdf/ask', { question }, { timeoutMs: 180_000 })),
    fill: async (id: string, revision: CloudDocument['revision'], fills: FillProposal[]) =>
      asFillAnswer(await api.postJson(documentPath(id) + '/pdf/fill', { revision, fills }, { timeoutMs: 120_000 })),
    restore: async (id: string, version: number) => asDocument(await api.postJson(documentPath(id) + '/pdf/restore', { version }, { timeoutMs: 60_000 })),
  }
}
