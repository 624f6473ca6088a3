// The application's one session store.
import { platform } from '../core/platform'
import { api } from './client'
import { createSessionStore } from './session'

export const useSession = createSessionStore({ api, secrets: platform.secrets, cloud: platform.cloud })
