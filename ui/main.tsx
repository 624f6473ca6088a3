import './core/theme.css'
import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { App } from './core/App'
import { platform } from './core/platform'

// Forward warnings, errors and uncaught failures to the host log before anything else runs.
platform.init?.()

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
)
