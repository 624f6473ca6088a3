import { expect, it } from 'vitest'
import { PRIORITY_THUMBNAIL, RenderQueue } from './renderQueue'

it('runs one render at a time, the most urgent first, and drops renders taken out before their turn', async () => {
  const queue = new RenderQueue()
  const ran: string[] = []
  let release!: () => void
  const first = new Promise<void>((resolve) => (release = resolve))
  const job = (name: string, wait?: Promise<void>) => async () => {
    ran.push(name)
    await wait
  }
  let urgency = 5
  queue.add(() => 0, job('busy', first))
  queue.add(() => 2, job('far'))
  queue.add(() => urgency, job('moved closer'))
  const drop = queue.add(() => 0, job('dropped'))
  queue.add(() => 2, job('far, later'))
  drop()
  await Promise.resolve() // the renders asked for in one go are all queued before the first starts
  urgency = 1 // priorities are read when a slot frees up
  expect(ran).toEqual(['busy'])
  release()
  await new Promise((resolve) => setTimeout(resolve, 0))
  expect(ran).toEqual(['busy', 'moved closer', 'far', 'far, later'])
})

it('stops a running thumbnail when a page render arrives, runs the page first and the thumbnail again after', async () => {
  const queue = new RenderQueue(1, 0)
  const ran: string[] = []
  let stopThumb!: () => void
  let stops = 0
  const thumb = () => {
    ran.push('thumb')
    return new Promise<void>((resolve) => (stopThumb = resolve))
  }
  queue.add(() => PRIORITY_THUMBNAIL, thumb, () => {
    stops++
    stopThumb()
  })
  await Promise.resolve()
  expect(ran).toEqual(['thumb'])
  queue.add(() => 0, async () => void ran.push('page'))
  await Promise.resolve()
  expect(stops).toBe(1)
  await new Promise((resolve) => setTimeout(resolve, 0))
  expect(ran).toEqual(['thumb', 'page', 'thumb'])
  // A stopped render taken out of the queue meanwhile does not come back.
  const dropThumb = queue.add(() => PRIORITY_THUMBNAIL + 1, async () => void ran.push('other thumb'), () => {})
  dropThumb()
  stopThumb()
  await new Promise((resolve) => setTimeout(resolve, 0))
  expect(ran).toEqual(['thumb', 'page', 'thumb'])
})

it('starts thumbnails only once the pages have been quiet for a while', async () => {
  const queue = new RenderQueue(1, 30)
  const ran: string[] = []
  queue.add(() => 0, async () => void ran.push('page'))
  queue.add(() => PRIORITY_THUMBNAIL, async () => void ran.push('thumb'), () => {})
  await new Promise((resolve) => setTimeout(resolve, 0))
  expect(ran).toEqual(['page'])
  await new Promise((resolve) => setTimeout(resolve, 60))
  expect(ran).toEqual(['page', 'thumb'])
})

it('starts the most urgent of the renders asked for together, whatever order they were asked in', async () => {
  const queue = new RenderQueue(1, 0)
  const ran: number[] = []
  // Pages come near in page order; the one in view (rank 0) is the third.
  for (const rank of [2, 1, 0, 3]) queue.add(() => rank, async () => void ran.push(rank))
  await new Promise((resolve) => setTimeout(resolve, 0))
  expect(ran).toEqual([0, 1, 2, 3])
})

it('tells when no page render is waiting or running', async () => {
  const queue = new RenderQueue(1, 0)
  let release!: () => void
  queue.add(() => 0, () => new Promise<void>((resolve) => (release = resolve)))
  queue.add(() => PRIORITY_THUMBNAIL, () => new Promise<void>(() => {}), () => {})
  let idle = false
  void queue.whenPagesIdle().then(() => (idle = true))
  await new Promise((resolve) => setTimeout(resolve, 0))
  expect(idle).toBe(false)
  release()
  await new Promise((resolve) => setTimeout(resolve, 0))
  // A thumbnail still running does not count.
  expect(idle).toBe(true)
})
