// The application's one API client, over the platform adapter and the current server and language.
import { useLang } from '../core/lang'
import { platform } from '../core/platform'
import { createApiClient } from './api'
import { useServer } from './serverSetting'

export const api = createApiClient({
  fetch: (input, init) => platform.fetch(input, init),
  server: () => useServer.getState().server,
  lang: () => useLang.getState().lang,
})
